#pragma once

#include <string>

#include "base/Cp1251.h"

namespace qx::test {

// A small language file with the lists the configuration editors need and the messages
// they show; written beside a TestApp's executable.
inline std::string configLanguageFile() {
  const std::string text =
      "[Messages]\r\nM0=Конфигурация по умолчанию//\\ Default configuration\r\nM47=Не файл конфигурации\r\n"
      "M65=Файл не открыт\r\nM66=Файл не сохранен\r\nM71=ModBus выключен\r\nM72=ModBus занят\r\n"
      "M120=«%s»: «%s» — не целое число\r\nM121=«%s»: %s вне пределов %d-%d\r\nM122=«%s»: символ «%s» не записать\r\n"
      "[Strings]\r\nStr55=Источник\r\nStr56=Обработка\r\nStr57=Приемник\r\nStr58=Протокол\r\nStr59=X\r\n"
      "[SrcDestList]\r\nCount=9\r\nSr0=---\r\nSr1=RS232\r\nSr2=RS485\r\nSr3=Обработчик\r\nSr4=Соединение 1\r\n"
      "Sr5=Соединение 2\r\nSr6=Соединение 3\r\nSr7=USB\r\nSr8=СМС\r\n"
      "[ProcessList]\r\nCount=3\r\nPr0=Прозрачно\r\nPr1=Анализатор\r\nPr2=Обработчик\r\n"
      "[ProtocolList]\r\nCount=3\r\nPr0=Нет протокола\r\nPr1=Modbus поверх TCP\r\nPr2=Modbus TCP\r\n"
      "[LogicAction]\r\nCount=4\r\nLa0=Нет\r\nLa1=Больше\r\nLa2=Меньше\r\nLa3=Равно\r\n";
  return base::utf8ToCp1251(text).bytes;
}

}  // namespace qx::test
