// What PAPPL hands the raster callbacks, as this application reads it, and
// the raster documents printed from the job's spool file.
#pragma once

#include <pappl/pappl.h>

namespace qpa {

// PAPPL 1.3.1 passes a client's 8-bit raster lines with the client's own
// page header, but a black_1 page's lines with the header it makes for the
// job (8-bit grey, the media's width): the 1-bit data then sits at the
// start of a line buffer as wide as that header's line, padded with 0xFF.
// True when `options` holds that job header, so that the lines to come are
// black_1 read as such (PageRaster's padded_1bit). Shown by test_documents'
// black_1 raster straight over IPP.
bool black_1_in_8_bit_header(pappl_job_t* job, pappl_pr_options_t* options);

// The image/pwg-raster and image/urf filter: the job's spooled raster
// document (pappl-workarounds/raster_spool.cpp spools it) read page by page
// and handed to the driver's raster callbacks line by line, as PAPPL hands
// a raster it streams: the same page headers, the same lines, the same
// checks of each page. A page shorter than the job's page ends with its own
// last line: no white lines follow it (white paper below the last dot is
// not printed, and PAPPL's fill of a 1-bit page narrower than the job's
// read as black). False (the job aborted) on a document that cannot be
// read or printed.
bool print_raster_file(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace qpa
