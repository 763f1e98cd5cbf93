# qx_precompile(target [QT] [WIDGETS] [GTEST] [QTEST] [REUSE_FROM other]): the headers most
# of the target's files include, parsed once per target instead of once per file. The
# standard library is always in; QT adds Qt Core, WIDGETS the widget classes, GTEST
# GoogleTest, QTEST Qt Test. Precompiling costs about as much as three or four files, so a
# target with few files takes the precompiled headers of one built with the same options
# (REUSE_FROM; the compiler refuses headers built otherwise, and warnings are errors).
# A file still includes what it uses: the fuzz build and QX_PRECOMPILED_HEADERS=OFF compile
# every file on its own includes.
option(QX_PRECOMPILED_HEADERS "Precompile the standard, Qt and test headers most files include" ON)

set(QX_PCH_STD
    <algorithm> <array> <chrono> <cstddef> <cstdint> <cstdio> <filesystem> <functional> <map>
    <memory> <optional> <span> <string> <string_view> <utility> <vector>)
set(QX_PCH_QT <QByteArray> <QCoreApplication> <QFileInfo> <QObject> <QString> <QStringList> <QTimer>)
set(QX_PCH_WIDGETS
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QHBoxLayout>
    <QLabel> <QLineEdit> <QPainter> <QPushButton> <QScrollArea> <QTableWidget> <QVBoxLayout> <QWidget>)
set(QX_PCH_GTEST <gtest/gtest.h>)
set(QX_PCH_QTEST <QtTest>)

function(qx_precompile target)
  if(NOT QX_PRECOMPILED_HEADERS OR QX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT;WIDGETS;GTEST;QTEST" "REUSE_FROM" "")
  if(arg_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_REUSE_FROM})
    return()
  endif()
  set(headers ${QX_PCH_STD})
  foreach(kind QT WIDGETS GTEST QTEST)
    if(arg_${kind})
      list(APPEND headers ${QX_PCH_${kind}})
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
