// The printer models of the database (model_database.h) as profiles: what
// model=NAME of qm_open selects beside the seed's models of profiles.h.
#pragma once

#include <string>

#include "core/model_database.h"
#include "core/profiles.h"

namespace quillmar {

// Model names compare without regard to case (ASCII).
bool same_model_name(const std::string& a, const char* b);

// The database model of that name, matched without regard to case; null
// when there is none.
const model_database::Model* find_database_model(const std::string& name);

// The profile of a database model: its code tables by its own ESC t
// numbers, its paper and columns, its status request (DLE EOT, none for a
// customer display, which has no print features).
Profile database_profile(const model_database::Model& m);

// The model's paper in dots and its columns, the library's 80 mm figures
// where the database gives none.
int model_paper_dots(const model_database::Model& m);
int model_columns_a(const model_database::Model& m);
int model_columns_b(const model_database::Model& m);

// The features the model lacks among those asked (Feature bits): true when
// it has them all. A profile without a database model has every feature.
inline bool has_feature(const Profile& p, uint32_t bits) {
  return p.model == nullptr || (p.model->features & bits) != 0;
}

// "model TM-T88V" or "profile 2", for reasons.
std::string profile_label(const Profile& p);

// What a printer said to GS I, and the database model it matches.
struct Identified {
  bool answered = false;
  std::string maker, model, firmware;
  const model_database::Model* match = nullptr;
  std::string reason;  // what it said and what matched, or why nothing did
};
}  // namespace quillmar
struct qm_printer;
namespace quillmar {

// Asks GS I 66, 67 and 65 on an open printer outside a job, each answer
// waited for at most reply_ms; a printer that does not answer the first is
// asked nothing more.
Identified identify(qm_printer* p, int reply_ms);

// The names of the known models (the seed's and the database's), for
// reasons.
std::string known_model_names();

}  // namespace quillmar
