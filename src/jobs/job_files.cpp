#include "jobs/job_files.h"

namespace tavolin {

namespace {

std::string jobFile(std::string_view applicationFolder, std::string_view jobID,
                    std::string_view suffix) {
  std::string path(applicationFolder);
  path += '/';
  path += jobID;
  path += suffix;
  return path;
}

}  // namespace

std::string statusFilePath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".status");
}

std::string destinationFilePath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".directory");
}

std::string cancelMarkerPath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".cancel");
}

std::string saveLockPath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".lock");
}

}  // namespace tavolin
