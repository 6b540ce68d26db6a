/* Stands in for ffmpeg.exe in the Windows check, as stand_in_ffmpeg.sh does on Linux. Its output
   is its last argument, as ffmpeg's is. It begins the output at once, as ffmpeg does, with "cut"
   and its process id; then it waits until a file named as the output with ".go" appended exists
   (two minutes at most), and ends as that file says: "fail" exits with 1 and leaves the cut
   output, anything else writes a whole MP4 into the output (its boxes ftyp, moov and mdat, the
   last holding "whole") and exits with 0.
   With ONDARINE_STAND_IN_CHILD set it first starts a copy of itself that only sleeps (two
   minutes) holding the output open, without letting it be deleted, as a program that ffmpeg
   starts may hold what it inherits; its id follows: "cut ID child ID". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Starts the sleeper, which inherits a handle of the output; its process id, or 0. */
static DWORD start_sleeper(const char* output) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE held = CreateFileA(output, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) return 0;
  char self[MAX_PATH];
  char line[MAX_PATH + 32];
  if (GetModuleFileNameA(NULL, self, MAX_PATH) == 0) return 0;
  snprintf(line, sizeof line, "\"%s\" --sleeper", self);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  const BOOL started = CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &info);
  CloseHandle(held);
  if (!started) return 0;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--sleeper") == 0) {
    Sleep(120000);
    return 0;
  }
  if (argc < 2) return 2;
  const char* output = argv[argc - 1];
  DWORD sleeper = 0;
  if (getenv("ONDARINE_STAND_IN_CHILD") != NULL && (sleeper = start_sleeper(output)) == 0) return 2;
  FILE* file = fopen(output, "wb");
  if (file == NULL) return 2;
  fprintf(file, "cut %lu", (unsigned long)GetCurrentProcessId());
  if (sleeper != 0) fprintf(file, " child %lu", (unsigned long)sleeper);
  fclose(file);

  char* go = malloc(strlen(output) + 4);
  if (go == NULL) return 2;
  strcpy(go, output);
  strcat(go, ".go");
  FILE* word = NULL;
  for (int tries = 0; tries < 1200 && (word = fopen(go, "rb")) == NULL; ++tries) Sleep(100);
  char text[8] = {0};
  if (word != NULL) {
    fread(text, 1, sizeof text - 1, word);
    fclose(word);
  }
  free(go);
  if (strncmp(text, "fail", 4) == 0) return 1;

  static const char whole[] = "\0\0\0\20" "ftypisom\0\0\2\0" "\0\0\0\10" "moov" "\0\0\0\15" "mdatwhole";
  file = fopen(output, "wb");
  if (file == NULL) return 2;
  fwrite(whole, 1, sizeof whole - 1, file);
  fclose(file);
  return 0;
}
