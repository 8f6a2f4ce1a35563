/* The ROM library's heaps: the program's (InitHeap, malloc, free, calloc, realloc) and
   the kernel's (alloc_kernel_memory over a work area of the kernel's own until
   SysInitMemory names another). A heap is a run of blocks, each led by a word with its
   length in bytes (header included) and bit 0 set while in use; free neighbours merge
   when an allocation walks past them. */
#include "kernel.h"

#define USED 1u
#define KERNEL_HEAP_BYTES 2048

struct heap {
  uint32_t *start, *end;
};

static struct heap s_program, s_kernel;
static int s_kernel_ready;
/* Outside the zeroed variables: nothing here needs a value before the heap is set up. */
static uint32_t s_kernel_area[KERNEL_HEAP_BYTES / 4] __attribute__((section(".kwork")));

static void heap_init(struct heap *h, void *start, uint32_t size) {
  uint32_t first = ((uint32_t)start + 3) & ~3u;
  uint32_t bytes = size > first - (uint32_t)start ? (size - (first - (uint32_t)start)) & ~3u : 0;
  h->start = (uint32_t *)first;
  h->end = (uint32_t *)(first + bytes);
  if (bytes >= 8) *h->start = bytes;
  else h->end = h->start;
}

static void *heap_alloc(struct heap *h, uint32_t size) {
  if (size > 0x7FFFFFF0u) return 0;
  uint32_t need = ((size + 3) & ~3u) + 4;
  for (uint32_t *p = h->start; p < h->end;) {
    uint32_t len = *p & ~3u;
    if (len < 4 || len > (uint32_t)((uint8_t *)h->end - (uint8_t *)p)) return 0;  /* the heap was overwritten */
    if (!(*p & USED)) {
      for (uint32_t *next = p + len / 4; next < h->end && !(*next & USED) && (*next & ~3u) >= 4;
           next = p + len / 4)
        len += *next & ~3u;
      *p = len;
      if (len >= need) {
        if (len - need >= 8) {
          p[need / 4] = len - need;
          len = need;
        }
        *p = len | USED;
        return p + 1;
      }
    }
    p += len / 4;
  }
  return 0;
}

static void heap_free(struct heap *h, void *block) {
  uint32_t *p = (uint32_t *)block - 1;
  if (block && p >= h->start && p < h->end) *p &= ~USED;
}

void lib_init_heap(void *start, uint32_t size) { heap_init(&s_program, start, size); }

void *lib_malloc(uint32_t size) { return heap_alloc(&s_program, size); }

void lib_free(void *block) { heap_free(&s_program, block); }

void *lib_calloc(uint32_t count, uint32_t size) {
  if (size && count > 0xFFFFFFFFu / size) return 0;
  void *p = lib_malloc(count * size);
  if (p) k_bzero(p, count * size);
  return p;
}

void *lib_realloc(void *block, uint32_t size) {
  if (!block) return lib_malloc(size);
  if (!size) {
    lib_free(block);
    return 0;
  }
  void *fresh = lib_malloc(size);
  if (!fresh) return 0;
  uint32_t had = (((uint32_t *)block)[-1] & ~3u) - 4;
  k_memcpy(fresh, block, had < size ? had : size);
  lib_free(block);
  return fresh;
}

void lib_sys_init_memory(void *start, uint32_t size) {
  heap_init(&s_kernel, start, size);
  s_kernel_ready = 1;
}

void *lib_alloc_kernel_memory(uint32_t size) {
  if (!s_kernel_ready) lib_sys_init_memory(s_kernel_area, sizeof s_kernel_area);
  return heap_alloc(&s_kernel, size);
}

void lib_free_kernel_memory(void *block) { heap_free(&s_kernel, block); }
