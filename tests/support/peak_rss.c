/* peak_rss REPORT PROGRAM [ARG...]: runs PROGRAM and writes its peak resident set size in
 * KiB to the file REPORT; exits with PROGRAM's exit status (128 + signal when it was killed).
 *
 * Linux keeps a process's peak across exec, so a program forked from a large test process
 * would report that process's size. This launcher is small, and so is the copy of it that
 * becomes PROGRAM. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_rss REPORT PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 2;
  FILE* report = fopen(argv[1], "w");
  if (!report) return 2;
  fprintf(report, "%ld\n", usage.ru_maxrss);
  if (fclose(report) != 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
