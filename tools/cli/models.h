// quillmar models: the printer models the library knows, and the database
// model a --model name selects.
#pragma once

#include <string>

#include "cli.h"
#include "quillmar_printer.h"

namespace qcli {

class Printer;

// The printer database's model of that name (any case): true with its facts.
bool database_model(const std::string& name, qm_model_facts* out);

// `quillmar identify`: what the printer says it is (GS I) and the database
// model that matches.
int identify(const Parsed& options, Printer* printer);

// `quillmar models`: one line a model.
int list_models(const Parsed& options, Printer* printer);

}  // namespace qcli
