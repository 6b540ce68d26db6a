/* Stands in for a program that a library starts (dbus-launch, say), found first on PATH: it
 * records the signals it was started with, as the system gives them to it, then fails as a
 * missing program would. It appends to the file named by ONDARINE_MASKS_OUT its blocked and
 * ignored masks ("SigBlk:", "SigIgn:" lines of /proc/self/status) and a line "args" with its
 * arguments. Written in C: a shell would change its signals as it starts. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  const char* record = getenv("ONDARINE_MASKS_OUT");
  FILE* status = fopen("/proc/self/status", "r");
  FILE* out = record != NULL ? fopen(record, "a") : NULL;
  if (status == NULL || out == NULL) return 2;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0) fputs(line, out);
  }
  fputs("args", out);
  for (int i = 1; i < argc; ++i) fprintf(out, " %s", argv[i]);
  fputc('\n', out);
  fclose(out);
  fclose(status);
  return 1;
}
