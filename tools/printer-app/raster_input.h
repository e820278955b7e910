// The raster documents printed from the job's spool file.
#pragma once

#include <pappl/pappl.h>

namespace qpa {

// The image/pwg-raster and image/urf filter: the job's spooled raster
// document (pappl-workarounds/raster_spool.cpp spools it) read page by page
// and handed to the driver's raster callbacks line by line, each page
// checked as PAPPL checks a raster it streams. A page is handed on with its
// own header and lines (a 1-bit page as wide as it is), but an 8-bit page
// of a bi-level job, dithered to the job's 1-bit lines; it ends with its
// own last line, with no white lines to the job's page length (white below
// the last dot is not printed; PAPPL's fill of a 1-bit page narrower than
// the job's would read as black). False (the job aborted) on a document
// that cannot be read or printed.
bool print_raster_file(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace qpa
