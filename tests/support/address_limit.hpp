// Running a piece of a test under a bound on memory, as a user's `ulimit -v` sets it: the piece
// runs in a child process, so that an abort there is seen as such and ends nothing else.
#pragma once

#if !defined(_WIN32)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace ondarine::test_support {

// The sanitizers reserve terabytes of address space for themselves and end the program when an
// allocation fails, so a bound on address space tells nothing under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool address_limit_applies = false;
#else
inline constexpr bool address_limit_applies = true;
#endif

// Runs `work` in a child process whose address space may grow by at most `headroom` bytes past
// what it holds when it starts, as under `ulimit -v`. Gives what `work` returned, or how the
// child ended when it did not end by itself ("signal 6" for an abort).
inline std::string under_address_limit(std::uint64_t headroom, const std::function<std::string()>& work) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // Memory held free would otherwise count as used, then be given back during the work: the
    // stacks of the parent's threads (trimmed when the child starts a thread) and the heap's.
    std::thread([] {}).join();
    malloc_trim(0);
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit bound{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
    // An exception must not reach the test runner, which would go on with the other tests here.
    std::string text;
    try {
      text = work();
    } catch (const std::exception& error) {
      text = std::string("exception: ") + error.what();
    } catch (...) {
      text = "exception";
    }
    if (write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(4);
    _exit(0);
  }
  close(ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
  return text;
}

// Resident memory in MiB: "VmHWM:" the peak since the last reset_resident_peak, "VmRSS:" now.
inline double resident_mib(const char* field) {
  double kib = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, field, std::strlen(field)) == 0) kib = std::atof(line + std::strlen(field));
    }
    std::fclose(status);
  }
  return kib / 1024;
}

// Starts the peak of resident memory again from what is resident now.
inline void reset_resident_peak() {
  if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) std::fputs("5", refs), std::fclose(refs);
}

// As under_address_limit, with ", touching N MiB" after what `work` returned when the resident
// memory it touched reached `touched_mib`: a bound on what is used, besides what may be reserved.
inline std::string under_address_limit_touching(std::uint64_t headroom, double touched_mib,
                                                const std::function<std::string()>& work) {
  return under_address_limit(headroom, [&] {
    reset_resident_peak();
    const double before = resident_mib("VmRSS:");
    const std::string text = work();
    const double touched = resident_mib("VmHWM:") - before;
    return touched < touched_mib ? text : text + ", touching " + std::to_string(touched) + " MiB";
  });
}

}  // namespace ondarine::test_support
#endif
