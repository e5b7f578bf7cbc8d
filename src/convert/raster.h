// EPS to TIFF, PNG and PNM through Ghostscript (gs.script eps2tiff, eps2png, eps2pnm), with
// the EPS first prepared by prepare_eps. Main thread only.
#pragma once

// path: the EPS (in_file when null); output: the image to write, derived when null.
// Return 0 once the job has run, -1 when refused before running.
int epstotiff(const char* path, const char* output);
int epstopng(const char* path, const char* output);

// Renders a prepared EPS of width x height points into pnm at resolution dots per inch.
// 1 when the script finished, 0 when the user cancelled or the job failed.
int do_eps2pnm(const char* eps, const char* pnm, int resolution, int width, int height);

// The pixel size of a side of points at resolution: points x (resolution / 72) + 0.5, cut.
int pixel_size(int points, int resolution);
