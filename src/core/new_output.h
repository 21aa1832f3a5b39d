// NewOutput: an output a run makes (a merged file, a split piece), written
// once. Where nothing is at the target yet, there is nothing old to keep
// whole: the bytes go straight into a file without a name in the target's
// folder (FileSystem::NewUnnamedFile), named by Finish once they are on the
// disk. Anywhere else (a target that exists, a file system or decorator
// without unnamed files) they go into a work file that Finish copies over
// the target (work_file.h), so an existing target keeps its identity and
// the journaled copy's guarantees.
//
// Either way, until Finish returns OK nothing is at a target that was not
// there, and an existing one is as it was; dropping the object, or the
// process being killed, leaves it so.
#pragma once

#include <memory>
#include <string>

#include "core/status.h"

namespace kelvaro {

class FileSystem;
class WorkFile;
class WritableFile;

class NewOutput {
 public:
  // Opens the file the content of `target` is written into. An empty
  // `target` is one whose name is not known yet: a work file then. On
  // failure *result is null.
  static Status Create(FileSystem* fs, const std::string& target,
                       std::unique_ptr<NewOutput>* result);

  NewOutput(const NewOutput&) = delete;
  NewOutput& operator=(const NewOutput&) = delete;
  ~NewOutput();

  // The open file. Taken once; its Close() tells whether the bytes went in,
  // and puts nothing in place.
  std::unique_ptr<WritableFile> TakeWriter();

  // The path the writer's failures name: the work file's, or the target
  // itself when it is written in place.
  const std::string& path() const;

  // Whether the bytes go straight to the target: a failed Finish then put
  // nothing of this run's at its path, and there is nothing to take back.
  bool in_place() const { return unnamed_ != nullptr; }

  // Puts the content at `target`, which is the one given to Create unless
  // that was empty. A failed copy of a work file keeps it and names it
  // (WorkFile::ReplaceTarget).
  Status Finish(const std::string& target);

 private:
  NewOutput(std::string target, std::unique_ptr<WritableFile> unnamed,
            std::unique_ptr<WorkFile> work);

  std::string target_;
  std::unique_ptr<WritableFile> unnamed_;
  std::unique_ptr<WorkFile> work_;
};

}  // namespace kelvaro
