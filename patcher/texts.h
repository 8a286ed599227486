// The program's console texts.  Russian texts are written here in UTF-8 for
// readability and turned into code page 866 bytes at compile time.
#pragma once

#include <array>

#include "patcher/cp866.h"

namespace mendrel {

inline constexpr auto kUsageLines = std::array{
    Cp866Text("Использование: mendrel.exe <Path_To_Netmail> <Mode>"),
    Cp866Text(""),
    Cp866Text("<Path_To_Netmail> - путь к нетмейлу в формате Varkit (Plovix): пеpвый символ - "),  // ends with a blank; "пеpвый" has a Latin "p"
    Cp866Text("фоpмат базы, все остальное - путь, регистр формата базы значения не имеет."),  // "фоpмат" has a Latin "p"
    Cp866Text("Примеры:"),
    Cp866Text("JAM    -> Je:\\fido\\echo\\rlchwt"),
    Cp866Text("Squish -> Se:\\fido\\echo\\rupascal"),
    Cp866Text("MSG    -> Fe:\\fido\\mail\\"),
    Cp866Text(""),
    Cp866Text("<Mode> - режим работы. Возможно два варианта:"),
    Cp866Text("/date - исправление даты отправления созданных роботом писем;"),
    Cp866Text("/subj - разбиение адресованных роботу писем с несколькими запросами в сабже на"),
    Cp866Text("отдельные, т.е. создается несколько новых писем с одним запросом в сабже."),
};

inline constexpr auto kNoModeText = Cp866Text("Не задан режим работы!");

}  // namespace mendrel
