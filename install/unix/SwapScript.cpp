#include "install/unix/SwapScript.h"

#include "install/PausePoint.h"
#include "install/unix/ShellQuote.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// Per folder pair, one pass of the shell's own tests sorts the entries; what stands in the way
// goes (into the backup, or removed) with one command, the rest moves with one mv into the
// folder (both through xargs, which splits only very long lists), so the cost does not grow with
// the number of entries. GNU's and the macOS mv both take "mv -f -- SOURCE... FOLDER/".
const char *const Functions =
    "real_dir() { [ -d \"$1\" ] && [ ! -h \"$1\" ]; }\n"
    "there() { [ -e \"$1\" ] || [ -h \"$1\" ]; }\n"
    "entries() {\n"
    "  for e in \"$1\"/* \"$1\"/.[!.]* \"$1\"/..?*; do\n"
    "    there \"$e\" || continue\n"
    "    n=${e##*/}\n"
    "    if real_dir \"$e\" && real_dir \"$2/$n\"; then :\n"
    "    elif [ \"$3\" = moved ]; then printf '%s\\0' \"$e\"\n"
    "    elif there \"$2/$n\"; then printf '%s\\0' \"$2/$n\"\n"
    "    fi\n"
    "  done\n"
    "}\n"
    "move_into() { xargs -0 -r sh -c 'mkdir -p -- \"$0\" && mv -f -- \"$@\" \"$0/\"' \"$1\"; }\n"
    // A test build's swap stops itself at its named steps (see Pause below).
    "pause_at() {\n"
    "  [ -z \"$1\" ] || [ \"$1\" != \"${VXSETUP_TEST_PAUSE:-}\" ] && return 0\n"
    "  printf 'paused at %s\\n' \"$1\" >> \"${VXSETUP_TEST_TRACE:-/dev/stderr}\"; kill -STOP $$\n"
    "}\n"
    // TREE DEST BACKUP [PAUSE]: PAUSE between moving what is in the way aside and placing.
    "merge() {\n"
    "  real_dir \"$2\" || return 1\n"
    "  if [ -n \"$3\" ]; then entries \"$1\" \"$2\" in-the-way | move_into \"$3\" || return 1\n"
    "  else entries \"$1\" \"$2\" in-the-way | xargs -0 -r rm -rf -- || return 1; fi\n"
    "  pause_at \"$4\"\n"
    "  entries \"$1\" \"$2\" moved | xargs -0 -r sh -c 'mv -f -- \"$@\" \"$0/\"' \"$2\" || return 1\n"
    "  for e in \"$1\"/* \"$1\"/.[!.]* \"$1\"/..?*; do\n"
    "    n=${e##*/}\n"
    "    if real_dir \"$e\" && real_dir \"$2/$n\"; then merge \"$e\" \"$2/$n\" \"${3:+$3/$n}\" || return 1; fi\n"
    "  done\n"
    "}\n"
    // The listed paths are acted on only where no folder above them (below the root) is a link:
    // a package's link must not lead a step to another package's files. The test goes into each
    // loop's own shell.
    "link_test='through_link() { q=$2; while [ \"${q%/*}\" != \"$q\" ]; do q=${q%/*}; "
    "[ -h \"$1/$q\" ] && return 0; done; return 1; }; '\n"
    // LIST ROOT BACKUP: the files and links listed move into the same place below BACKUP.
    "retire() {\n"
    "  xargs -0 -r sh -c \"$link_test\"'r=$0 b=$1; shift; for p; do\n"
    "    through_link \"$r\" \"$p\" && continue\n"
    "    if [ -h \"$r/$p\" ] || { [ -e \"$r/$p\" ] && [ ! -d \"$r/$p\" ]; }; then\n"
    "      case $p in */*) d=$b/${p%/*} ;; *) d=$b ;; esac\n"
    "      mkdir -p -- \"$d\" && mv -f -- \"$r/$p\" \"$d/\" || exit 1\n"
    "    fi\n"
    "  done' \"$2\" \"$3\" < \"$1\"\n"
    "}\n"
    // LIST ROOT: the files and links listed are removed.
    "discard() {\n"
    "  xargs -0 -r sh -c \"$link_test\"'r=$0; for p; do\n"
    "    through_link \"$r\" \"$p\" && continue\n"
    "    if [ -h \"$r/$p\" ] || { [ -e \"$r/$p\" ] && [ ! -d \"$r/$p\" ]; }; then rm -f -- \"$r/$p\" || exit 1; fi\n"
    "  done' \"$2\" < \"$1\"\n"
    "}\n"
    // LIST ROOT: the folders listed (deepest first) go when they are empty.
    "prune() {\n"
    "  xargs -0 -r sh -c \"$link_test\"'r=$0; for p; do\n"
    "    through_link \"$r\" \"$p\" && continue\n"
    "    if [ -d \"$r/$p\" ] && [ ! -h \"$r/$p\" ]; then rmdir -- \"$r/$p\" 2>/dev/null; fi\n"
    "  done; true' \"$2\" < \"$1\"\n"
    "}\n"
    // NEW RECEIPT [PAUSE]: written aside, flushed and renamed, so it is whole or not there.
    "install_receipt() {\n"
    "  umask 022 && mkdir -p -- \"${2%/*}\" && rm -f -- \"$2.new\" && cp -- \"$1\" \"$2.new\" && chmod 0644 \"$2.new\" &&\n"
    "    { sync -- \"$2.new\" 2>/dev/null || sync; } && pause_at \"$3\" && mv -f -- \"$2.new\" \"$2\"\n"
    "}\n";

QString WithFunctions(const QString &body, const QStringList &arguments)
{
    QString command = "sh -c " + ShellQuote(QString(Functions) + body) + " vxswap";
    for (const QString &argument : arguments)
        command += " " + ShellQuote(argument);
    return command;
}

QString Staged(const CInstalledState::Swap &swap, const QString &suffix)
{
    return QFileInfo(swap.journal).path() + "/" + swap.package + suffix;
}

// In a test build (one with pause points) the swap stops itself at the step named
// "<step>:<package>" when VXSETUP_TEST_PAUSE names it, noting "paused at ..." in the file
// VXSETUP_TEST_TRACE names; the program as shipped passes no names, and nothing stops.
QString Pause(const QString &step, const CInstalledState::Swap &swap)
{
    return g_pausePointHook ? step + ":" + swap.package : QString();
}

}  // namespace

QString MergeCommand(const QString &tree, const QString &destination, const QString &backup)
{
    return WithFunctions("merge \"$1\" \"$2\" \"$3\" && rm -rf -- \"$1\"\n", {tree, destination, backup});
}

QString SwapCommand(const CInstalledState::Swap &swap, const QString &tree)
{
    // 1 tree, 2 root, 3 backup, 4 retired paths, 5 new receipt, 6 receipt, 7 journal, 8-11 pauses
    const QString body =
        "echo placing >> \"$7\" && mkdir -p -- \"$2\" && merge \"$1\" \"$2\" \"$3\" \"$8\" && retire \"$4\" \"$2\" \"$3\" &&\n"
        "  echo placed >> \"$7\" && pause_at \"$9\" && install_receipt \"$5\" \"$6\" \"${10}\" || exit 1\n"
        "echo done >> \"$7\"; pause_at \"${11}\"\n"
        "rm -f -- \"$7\"; rm -rf -- \"$3\" \"$1\"; prune \"$4\" \"$2\"; rm -f -- \"$4\" \"$5\"; true\n";
    return WithFunctions(body, {tree, swap.root, swap.backup, Staged(swap, ".retire"), swap.newReceipt, swap.receipt,
                                swap.journal, Pause("swap-backed-up", swap), Pause("swap-placed", swap),
                                Pause("swap-receipt-aside", swap), Pause("swap-done", swap)});
}

QString FinishSwapCommand(const CInstalledState::Swap &swap)
{
    const QString body = "rm -f -- \"$1\" && rm -rf -- \"$3\" && prune \"$4\" \"$2\" && rm -f -- \"$4\" \"$5\"\n";
    return WithFunctions(body, {swap.journal, swap.root, swap.backup, Staged(swap, ".retire"), swap.newReceipt});
}

QString UndoSwapCommand(const CInstalledState::Swap &swap, const QString &addedList)
{
    // 1 journal, 2 root, 3 backup, 4 added paths
    const QString body = "echo undoing >> \"$1\" && discard \"$4\" \"$2\" && prune \"$4\" \"$2\" &&\n"
                         "  { ! real_dir \"$3\" || merge \"$3\" \"$2\" ''; } && rm -f -- \"$1\" && rm -rf -- \"$3\" &&\n"
                         "  rm -f -- \"$4\" \"$5\" \"$6\"\n";
    return WithFunctions(body, {swap.journal, swap.root, swap.backup, addedList, Staged(swap, ".retire"),
                                swap.newReceipt});
}

QString RemoveListedCommand(const QString &root, const QString &list)
{
    return WithFunctions("discard \"$1\" \"$2\" && prune \"$1\" \"$2\"\n", {list, root});
}

QString InstallReceiptCommand(const QString &newReceipt, const QString &receipt)
{
    return WithFunctions("install_receipt \"$1\" \"$2\"\n", {newReceipt, receipt});
}
