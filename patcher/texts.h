// The program's console texts.  Russian texts are written here in UTF-8 for
// readability and turned into code page 866 bytes at compile time.
#pragma once

#include <array>

#include "patcher/cp866.h"

namespace mendrel {

// Bytes of the longest usage line in UTF-8, with room to spare.
inline constexpr size_t kUsageLineCapacity = 160;

inline constexpr auto kUsageLines = std::array{
    Cp866Text<kUsageLineCapacity>("Использование: mendrel.exe <Path_To_Netmail> <Mode>"),
    Cp866Text<kUsageLineCapacity>(""),
    Cp866Text<kUsageLineCapacity>("<Path_To_Netmail> - путь к нетмейлу в формате Varkit (Plovix): пеpвый символ - "),  // ends with a blank; "пеpвый" has a Latin "p"
    Cp866Text<kUsageLineCapacity>("фоpмат базы, все остальное - путь, регистр формата базы значения не имеет."),  // "фоpмат" has a Latin "p"
    Cp866Text<kUsageLineCapacity>("Примеры:"),
    Cp866Text<kUsageLineCapacity>("JAM    -> Je:\\fido\\echo\\rlchwt"),
    Cp866Text<kUsageLineCapacity>("Squish -> Se:\\fido\\echo\\rupascal"),
    Cp866Text<kUsageLineCapacity>("MSG    -> Fe:\\fido\\mail\\"),
    Cp866Text<kUsageLineCapacity>(""),
    Cp866Text<kUsageLineCapacity>("<Mode> - режим работы. Возможно два варианта:"),
    Cp866Text<kUsageLineCapacity>("/date - исправление даты отправления созданных роботом писем;"),
    Cp866Text<kUsageLineCapacity>("/subj - разбиение адресованных роботу писем с несколькими запросами в сабже на"),
    Cp866Text<kUsageLineCapacity>("отдельные, т.е. создается несколько новых писем с одним запросом в сабже."),
};

inline constexpr auto kNoModeText = Cp866Text("Не задан режим работы!");

}  // namespace mendrel
