// Text translation: VRAM patches applied after CPU-to-VRAM uploads.
#pragma once

// Applies the loaded translation patches matching the uploaded rectangle; returns the count.
int text_xlate_vram_upload(int x, int y, int w, int h);
