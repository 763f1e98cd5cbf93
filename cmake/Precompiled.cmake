# qx_precompile(target [QT] [WIDGETS] [GTEST] [QTEST] [REUSE_FROM other]): the headers most
# of the target's files include, parsed once per target instead of once per file. The
# standard library is always in; QT adds Qt Core, WIDGETS the widget classes, GTEST
# GoogleTest, QTEST Qt Test. Precompiling costs about as much as three or four files, so a
# target with few files takes the precompiled headers of one built with the same options
# (REUSE_FROM; the compiler refuses headers built otherwise, and warnings are errors).
# A file still includes what it uses: the fuzz build, and QX_PRECOMPILED_HEADERS=OFF with
# QX_UNITY_BUILD=OFF, compile every file on its own includes.
option(QX_PRECOMPILED_HEADERS "Precompile the standard, Qt and test headers most files include" ON)

set(QX_PCH_STD
    <algorithm> <array> <chrono> <cstddef> <cstdint> <cstdio> <filesystem> <functional> <map>
    <memory> <optional> <span> <string> <string_view> <utility> <vector>)
set(QX_PCH_QT <QByteArray> <QCoreApplication> <QFileInfo> <QObject> <QString> <QStringList> <QTimer>)
set(QX_PCH_WIDGETS
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QHBoxLayout>
    <QLabel> <QLineEdit> <QPainter> <QPushButton> <QScrollArea> <QTableWidget> <QVBoxLayout> <QWidget>)
set(QX_PCH_GTEST <gtest/gtest.h>)
set(QX_PCH_QTEST <QTest>)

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

# Every target compiles its files in batches of eight, one translation unit a batch, so that
# the headers, GoogleTest's and Qt Test's templates and the inline code a batch shares are
# compiled once a batch instead of once a file. A file's helpers in its anonymous namespace
# must not clash with another file's of the same target. The fuzz build compiles every file
# on its own, so a file that lacks an include still fails there.
option(QX_UNITY_BUILD "Compile each target's files in batches" ON)
if(QX_UNITY_BUILD AND NOT QX_FUZZ)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  # A fixture in a file's anonymous namespace is no shared header's, batched or not.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()
