/* Holds a file open as a video player holds the video it shows, sharing reading only, in the
   Windows check. Once it holds the file it writes "held" into a file named as it with ".held"
   appended; it lets go when a file named as it with ".release" appended exists (two minutes at
   most). Exit code 3 when the file cannot be opened. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* The file's name with `suffix` appended, in a buffer of its own. */
static char* named(const char* file, const char* suffix) {
  char* name = malloc(strlen(file) + strlen(suffix) + 1);
  if (name == NULL) exit(2);
  strcpy(name, file);
  strcat(name, suffix);
  return name;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) return 3;
  FILE* mark = fopen(named(argv[1], ".held"), "wb");
  if (mark == NULL) return 2;
  fputs("held", mark);
  fclose(mark);
  const char* release = named(argv[1], ".release");
  for (int tries = 0; tries < 1200 && GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES; ++tries) Sleep(100);
  CloseHandle(held);
  return 0;
}
