// Calendar day numbers of the proleptic Gregorian calendar.
//
// A day number counts days from 1 March of year 0 (day 0). Starting the
// count in March puts the leap day at the end of the counting year, which
// keeps the conversions free of special cases:
//
//   DT::absDay(1, 3, 0)     ==       0
//   DT::absDay(1, 1, 1970)  ==  719468
//   DT::absDay(5, 6, 2019)  ==  737520
//   DT::relDay(31, 12, 2020) ==    366
//
// Years are taken literally (19 is the year 19). All functions are pure,
// never allocate and never fail; results are defined for day numbers from 0
// to 2,000,000,000.
#pragma once

namespace DT {

// Day number of day d, month m (1..12), year y. The day enters linearly:
// day 0 is the last day of the month before, day 31 of February counts on
// into March.
int absDay(int d, int m, int y);
// The same, from a {day, month, year} triple.
int absDay(const int* dmy);
// Fills dmy with {day, month, year} of day number n; inverse of absDay.
void dmyDate(int* dmy, int n);
// Day of the year, 1 for 1 January.
int relDay(int d, int m, int y);
// Day and month of day-of-year n of year y; n is taken modulo the year's
// length, so 0 is 31 December and length + 1 is 1 January.
void dmDate(int n, int y, int& d, int& m);
// Number of days of month m in year y.
int lMonth(int m, int y);

}  // namespace DT
