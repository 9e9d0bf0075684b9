#pragma once
// LocalFileNameOrder: the order of the explorer's file lists. Two paths compare by their file
// names after every CJK ideograph from U+4E00 to U+9FA5 has been replaced by the lower-case
// Latin first letter of its pinyin reading (ICU's Han-Latin transliteration); the results are
// compared code point by code point, case-sensitively, with no locale: "A.txt" < "阿.txt"
// (read as "a.txt") < "b.txt". An ideograph without a Latin reading stays as it is.
//
// Thread-safe: the listing threads sort with it. The transliterator is made on first use and
// its answers are cached per ideograph, so a sort transliterates each ideograph once.
#include <string>
#include <vector>

class LocalFileNameOrder {
public:
    // The lower-case pinyin initial of an ideograph (U+4E00 to U+9FA5), or 0 when it has none
    // or lies outside that range.
    static char pinyinInitial(char32_t ideograph);
    // The file name of the path with its ideographs replaced by their initials, as UTF-32.
    static std::u32string sortKey(const std::string& path);
    // Whether a sorts before b.
    static bool less(const std::string& a, const std::string& b);
    // Sorts the paths; names that compare equal keep a fixed order (by their full paths), so a
    // listing never reshuffles between two runs.
    static void sort(std::vector<std::string>& paths);
};
