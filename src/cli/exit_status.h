#pragma once

// The exit statuses of tavolin-nm, as its help text lists them.

namespace tavolin::cli {

enum ExitStatus : int {
  exitSuccess = 0,
  exitErrorReply = 1,  // the host answered {"error": ...}, or an exchange could not be completed
  exitHostFailed = 2,  // the host could not be started, died, or answered no whole frame
  exitJobFailed = 3,   // a followed job ended as "error" or "cancelled"
  exitUsage = 64,      // the command line or its inputs were refused before the host started
};

// The doctor's statuses: every check passed, or not.
enum DoctorStatus : int { doctorHealthy = 0, doctorProblems = 1 };

}  // namespace tavolin::cli
