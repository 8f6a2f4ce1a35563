// The code provider: the one thing the capture and the frontend know of the overlay
// compiler. The built-in provider runs the configured compile command (autocompile.cpp).
#pragma once

struct PsxCodeProvider {
  const char *name;
  int (*configured)();
  int (*request)();
  int (*busy)();
  void (*poll)();
};

const PsxCodeProvider *code_provider_active();
