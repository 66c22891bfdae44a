// The background cache: the twelve images the scenes show or use as masks and textures,
// built by ten jobs that advance a row at a time so that no frame waits for them.
//
// Scenes give the cache a step or two per frame (background_cache_advance); a scene that
// needs an image now forces its job to completion (background_get), pumping the audio
// output as it goes. Images live for the program; those that depend on the photograph's
// seed (the scenes' scene_seed, handed over by imagery_reseed each time it is drawn) are
// rebuilt after it changes.
#pragma once

#include <cstdint>

#include "imagery/renderer.hpp"

// The cached images, by number.
enum BackgroundImage : int {
    image_picture = 0,           // the picture area with the eight figures
    image_picture_identity = 1,  // its identity image (figure number, face bit)
    image_empty_picture = 2,     // the picture area without figures
    image_card = 3,              // the photograph as a card on a table
    image_card_identity = 4,     // the card's identity image
    image_grain = 5,             // grain texture (threshold map)
    image_card_far = 6,          // the card seen from farther
    image_border_mask = 7,       // the card's border mask
    image_portrait_first = 8,    // the first two shuffled portraits
    image_portrait_second = 9,
    image_face_distance = 10,  // distance from the faces of the picture's identity image
    image_edge_field = 11,     // radial field from a point near the card's edge
    background_image_count     // how many there are (12), not an image
};

// The jobs, in the order background_cache_advance runs them, by the images they write.
enum BackgroundJob : int {
    job_picture = 0,          // image_picture and image_picture_identity
    job_empty_picture = 1,    // image_empty_picture
    job_card = 2,             // image_card and image_card_identity
    job_grain = 3,            // image_grain
    job_card_far = 4,         // image_card_far
    job_border_mask = 5,      // image_border_mask
    job_portrait_first = 6,   // image_portrait_first
    job_portrait_second = 7,  // image_portrait_second
    job_face_distance = 8,    // image_face_distance (from image_picture_identity)
    job_edge_field = 9,       // image_edge_field (masked by image_card_identity)
    background_job_count      // how many there are (10), not a job
};

// Runs up to n job steps, jobs 0..9 in order, skipping finished ones; none before the
// cache is given a photograph's seed.
void background_cache_advance(int n);
// Finishes the job of image k (pumping audio every 4th step) and returns the image.
uint8_t* background_get(int k);
// Image k (0..11), allocated and cleared on first request; null if it cannot be allocated.
uint8_t* background_image(int k);
// One step of job j; true once the job is done. A job whose image cannot be allocated
// stays unstarted (and background_get then returns what it has).
bool background_job_step(int j);
// Steps job j has done so far, and whether it is done.
int background_job_progress(int j);
bool background_job_done(int j);

// The shuffled portrait order (figure numbers) and their views, for the current seed.
void portrait_views(int order[8], View views[8]);
// The point near the card's edge from which image_edge_field radiates; the same on every
// call for one seed. Valid once job_edge_field has started (it needs the card rectangle).
void random_edge_point(int* x, int* y);

// The photograph of seed from now on: the seed-dependent jobs (grain, border mask,
// portraits, face distance and edge field) start again for it. The scenes hand over each
// scene_seed they draw; the first one also lets the cache start its work.
void imagery_reseed(uint32_t seed);

// Frees every image and forgets every job's progress and the seed: the cache as before its
// first use (for tests, benchmarks and tools that build it more than once).
void background_cache_release();
