// Widescreen display-list pre-pass: groups HUD and UI packets before the DMA walks a list.
#pragma once
#include <cstdint>

// Installs the pre-pass and the checks below as the DMA's display-list hooks (at start-up).
void gpu_ws_prepass_install();
// Scans the guest display list from `head` before any of it reaches the GPU.
void gpu_ws_prepass_linked_list(uint32_t head);
// Compare the DMA walk, header by header and node by node, with the pre-pass.
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);
