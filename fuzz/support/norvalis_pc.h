// A Norvalis PC for the fuzz targets: one temporary machine for the whole run, whose cable end
// plays the input (ScriptedEnd), and per input a fresh engine, not started, with the cable open.
// A fatal report ends the input (FatalStop) where the program would end itself.
#pragma once

#include <memory>

#include "norvalis/engine.h"
#include "support/scripted_cable.h"

namespace fuzz {

struct FatalStop {};

class NorvalisPc {
 public:
  // Lays out the drive afresh (drive_tree.h) and plugs in an end that plays `input`.
  NorvalisPc(Input input, norvalis::EngineOptions options = {});
  ~NorvalisPc();

  norvalis::Engine& engine() { return *engine_; }

 private:
  class Reporter : public norvalis::FatalReporter {
   public:
    [[noreturn]] void Report(const std::string&, int) override { throw FatalStop{}; }
  };
  Reporter reporter_;
  std::unique_ptr<norvalis::Engine> engine_;
};

}  // namespace fuzz
