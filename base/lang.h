// Interface translation: Polish source texts to the current interface language.
#pragma once

struct LangRow {
  const char *src;  // Polish source text, the key
  const char *en;   // its English text
};

// The built-in English table (constant data).
extern const LangRow lang_builtin[];
extern const int lang_builtin_n;

// The translation of a Polish interface text in the current language, or the text itself (the same pointer) when
// there is none or the language is "pl"; null stays null. A translation never has other printf conversions than
// its source (see lang_fmt_ok), so TR(fmt) is as safe a format as fmt itself.
// A translation from a language file stays valid until the next language switch (lang_set, lang_dir).
// A source text holding a bare "%" (markup such as width=100%) is plain text: append it, never pass it as a format.
const char *TR(const char *text);

// Switches the language: 1..7 letters, digits, "-" or "_"; "en" and "pl" always, any other code only with a
// non-empty language file. 0 keeps the current language. The table is rebuilt at the next TR.
int lang_set(const char *code);
const char *lang_get();
void lang_dir(const char *dir);  // the languages directory (default "Languages")
int lang_chosen();               // whether the user chose the language
void lang_mark_chosen(int flag);

// Conversion check. lang_fmt_args: the number of argument-taking printf conversions of a text, or -1 when the text
// is no format (a bare "%", or a conversion this program never uses: "*", positional, space flag, wide strings, too
// long a width) and -2 when it holds a %n. lang_fmt_ok: 1 when tr may stand in for src: for a format src the same
// conversions in the same order with the same argument types, no wider string precision and nothing else; for a
// plain src (lang_fmt_args -1) no conversion at all. %n is refused everywhere.
int lang_fmt_args(const char *text);
int lang_fmt_ok(const char *src, const char *tr);
