// An identification as text: the table polident prints, and the document
// of its result.json.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "identification.h"

namespace ident {

// The table (also the command's result.txt).
std::string result_table(const Identification& id);

// The keys and values of result.json.
nlohmann::json to_json(const Identification& id);

}  // namespace ident
