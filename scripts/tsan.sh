#!/usr/bin/env bash
# Builds the threading tests in a ThreadSanitizer configuration of their own (out/tsan) and runs
# them: the locks, reference counts, work queues and their runners, logging and notifications,
# the syntax handles and finder, and the first-line syntax handshake of opening text sheets.
# Usage: bash scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
lumarin_install_packages

build=out/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" -j "$(nproc)" --target foundation_test toolkit_test app_test syntax_test \
    workspace_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
threading='CriticalSection*:SpinLock*:Thread*:RefCounted*:Clock*:FakeClock*:WorkQueue*:Log*'
threading+=':Notifications*:NamedEvent*:AsyncResult*'
threading+=':QueueRunner*:IoThreadPool*:TimerScheduler*:AsyncFileSystem*:ChildProcess*'
threading+=':DirectoryWatcher*:FileWatcher*:CatalogueTest*'
"$build/foundation/foundation_test" --gtest_filter="$threading"
# The D-Bus case runs GIO's own worker thread, which is not built for the checker: its hand-offs
# through GLib's locks are reported as races and double locks that are not ours.
"$build/toolkit/toolkit_test" --gtest_filter='-PxShell.ShowInFolderAsksTheFileManagerOverDBus'
"$build/app/app_test"
"$build/syntax/syntax_test" --gtest_filter='SyntaxHandles.EightThreads*:SyntaxFinderTest.QueriesFromOtherThreads*:SyntaxLoader.*'
"$build/workspace/workspace_test" \
    --gtest_filter='AsyncAssignSyntax.*:TextSheet.ClosingOneOfSeveral*:TextSheet.ManyOpens*'
