/* Stands in for ffmpeg.exe in the Windows check, as stand_in_ffmpeg.sh does on Linux. Its output
   is its last argument, as ffmpeg's is. It begins the output at once, as ffmpeg does, with "cut"
   and its process id; then it waits until a file named as the output with ".go" appended exists
   (two minutes at most), and ends as that file says: "fail" exits with 1 and leaves the cut
   output, anything else writes a whole MP4 into the output (its boxes ftyp, moov and mdat, the
   last holding "whole") and exits with 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* output = argv[argc - 1];
  FILE* file = fopen(output, "wb");
  if (file == NULL) return 2;
  fprintf(file, "cut %lu", (unsigned long)GetCurrentProcessId());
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
