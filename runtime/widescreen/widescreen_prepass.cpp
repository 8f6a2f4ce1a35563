// Widescreen display-list pre-pass (no widescreen grouping yet: lists pass unchanged).
#include "runtime/widescreen/widescreen_prepass.h"

#include "runtime/devices/dma.h"

void gpu_ws_prepass_linked_list(uint32_t head) { (void)head; }
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
  (void)address;
  (void)header;
}
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count) {
  (void)address;
  (void)count;
}

void gpu_ws_prepass_install() {
  const DmaDisplayListHooks hooks = {gpu_ws_prepass_linked_list, gpu_ws_validate_linked_list_header,
                                     gpu_ws_validate_linked_list_node};
  dma_set_display_list_hooks(&hooks);
}
