// Scene 8, closing lines and credits: what the tests reach beyond the driver.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int credit_line_count = 6;

// The window of credit line i in ticks: shown from, and dimming away from.
uint32_t credit_show_tick(int i);
uint32_t credit_fade_tick(int i);

// The build's date and time in their stored forms, from the stamp "dd/mm/YYYY HH:MM":
// date "Mmm dd YYYY" (English month, the day with a leading blank below 10), time
// "HH:MM:00". A stamp that is not of that form gives "??? ?? ????" and "??:??:00".
void build_stamp_texts(const char* stamp, char date[12], char time[9]);
// "dd/mm/YYYY - HH:MM" read from the stored forms: the day from the fifth character on,
// the month from its name (12 when none of January to November matches), the year from
// the eighth character, the time cut to five characters.
void format_build_line(const char* date, const char* time, char* out, size_t size);
// The build line shown by the credits.
const char* credits_build_line();

// Lays the six lines out (as the scene does when it starts) and frees them again.
void credit_lines_prepare();
void credit_lines_release();
// The lines at tick e: each fades in glyph by glyph from its start, stays, and dims away
// over 105 ticks from its fade tick.
void draw_credit_lines(uint32_t e);
