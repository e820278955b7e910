// What the parts of the printer application give each other: the job
// callbacks (job.cpp), the order and single start of jobs (job_order.cpp),
// the printer's status (status.cpp).
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <mutex>
#include <string>

namespace qpa {

// --- job.cpp: the drivers' job callbacks ---
bool start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                unsigned page);
bool write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                const unsigned char* line);
bool end_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool end_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool print_raw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// The raster job being built on this thread fails with `why` (its end then
// sends nothing), unless it has failed already.
void fail_job_build(const std::string& why);
bool print_text(pappl_job_t* job, pappl_device_t* device, void* data);
const char* detect_format(const unsigned char* header, size_t n, void* data);
// Whether the drivers take documents of `format` (the formats PAPPL lists
// in document-format-supported).
bool takes_format(const char* format);

// --- job_order.cpp: each job started once, delivered in the order it came ---
void mark_sent(pappl_job_t* job);
// True for the first start of `job` (pappl-workarounds/one_start.cpp runs
// it); false (and a line in the log) for another.
bool first_start(pappl_job_t* job);
// The first start of the job `job_id` of the printer `printer_id` has ended
// (PAPPL has finished the job).
void start_ended(int printer_id, int job_id);
void wait_for_older(pappl_job_t* job);
std::mutex& delivery_lock(pappl_printer_t* printer);
void start_job_order(pappl_system_t* system, const std::string& spool_dir);
// Hands `job`'s document to PAPPL (`submit`: PAPPL's own submission), the
// job held first until its turn unless nothing else of its printer is
// printing, pending or held for its turn; the job-order thread releases it.
void hold_at_submit(pappl_job_t* job, const std::function<void()>& submit);

// --- status.cpp: the printer's status ---
void set_status(pappl_printer_t* printer, unsigned reasons);
bool status_timer(pappl_system_t* system, void* data);
void poll_printer(pappl_printer_t* printer, void* data);

}  // namespace qpa
