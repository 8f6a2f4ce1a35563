// Host facts for the graphics-quality classification: processor name, the primary
// display adapter's PCI id, logical processor count and memory size; and this process's
// page-fault and read counters for the host profile.
#pragma once
#include <cstdint>
#include <string>

// The first processor's "model name" from the kernel's cpuinfo, trimmed; empty when the
// kernel does not report one.
std::string plat_host_processor_name();
// The same from a cpuinfo text.
std::string plat_cpuinfo_model_name(const std::string &cpuinfo);

// "vvvv:dddd" (lower-case hexadecimal) of the primary display adapter under the DRM
// class folder: the card the firmware booted on (boot_vga 1), else the lowest-numbered
// card that reports a vendor and device; empty when there is none.
std::string plat_host_display_pci_id();
// The same under another DRM class folder (normally /sys/class/drm).
std::string plat_display_pci_id_in(const std::string &drm_class_dir);

// Logical processors online; 0 when unknown.
int plat_host_logical_cpus();
// Physical memory in MiB; 0 when unknown.
uint64_t plat_host_ram_mb();

// This process's page faults (minor and major) and bytes read through I/O calls so far;
// a counter the system does not report stays 0. Returns 1 when both were read.
int plat_process_counters(uint64_t *page_faults, uint64_t *read_bytes);
