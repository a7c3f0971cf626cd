// The keyword that a skipped word of an input file was probably meant to be, so that
// a misspelt keyword draws a warning instead of a run at the defaults, while ordinary
// free text between the entries stays silent.
#pragma once

#include <string>
#include <string_view>

#include "config/input.h"

// The name of the keyword that the word (which matches none exactly) resembles, or an
// empty text. A word resembles a keyword when it
// - equals it but for ASCII case ("energy", "XTAL");
// - joins it to a value: the keyword (any case) followed by "=" or ":" and anything,
//   by a number ("Dose=1e14", "ENERGY:", "Seed11802"), or by anything after its "["
//   ("HSTFile[B_Si.");
// - is one edit (a character added, dropped or replaced, or two neighbours swapped)
//   after the first character from a keyword of at least 6 characters (its "[" not
//   counted), with case, and is made of letters, digits, "_", "[" and "]"
//   ("NumberOfImplant", "Temprature", "HSTFile", "EDTFile]").
// The edit rule leaves out the short keywords, of which ordinary words lie one edit
// away ("The" from Tha, "Does" from Dose, "There" from Therm), and keeps case and the
// first letter, since English words are written in lower case ("angle", "stopping",
// "projectile", "killer" stay silent).
std::string MeantKeyword(std::string_view word, const List<Keyword>& keywords);

// True when the word has the shape of every keyword but pE and pX: a capital letter,
// then only letters, digits and "_" ("Tilt", "Ions", "Boron"). Such a word that no
// keyword resembles is still warned about when a number follows it on its line, as a
// value it was meant to take ("Tilt 7"); a sentence of free text ("Boron at 10 keV")
// stays silent.
bool IsKeywordShaped(std::string_view word);

// True when b is one edit from a: a character added, dropped or replaced, or two
// neighbouring characters swapped.
bool OneEditApart(std::string_view a, std::string_view b);
