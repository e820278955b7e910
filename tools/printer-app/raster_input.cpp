#include "raster_input.h"

#include <cstring>

namespace qpa {

bool black_1_in_8_bit_header(pappl_job_t* job, pappl_pr_options_t* options) {
  if (options->header.cupsBitsPerPixel != 8) return false;
  // The header PAPPL makes for the job, made again: a client's own 8-bit
  // header (its page size, its ImageBox, its name) is never byte for byte
  // the one made from the job's attributes here.
  const int pages = papplJobGetImpressions(job);
  pappl_pr_options_t* own =
      papplJobCreatePrintOptions(job, pages > 0 ? static_cast<unsigned>(pages) : 0, false);
  if (!own) return false;
  const bool same = std::memcmp(&own->header, &options->header, sizeof own->header) == 0;
  papplJobDeletePrintOptions(own);
  return same;
}

}  // namespace qpa
