# The time breakdown of one installation from the trace of the program's test build
# (VXSETUP_TEST_TRACE: lines "MILLISECONDS POINT"), given -v start=MS -v stop=MS (the run's own
# start and end as the benchmark measured them). Prints one line of seconds:
#   startup:   from the start to the first package asked for
#   transfers: while a transfer runs (one at a time), and link_idle: between the first and the
#              last transfer while none runs (the next download held back or not yet asked for)
#   unpack, merge: the unpack jobs and the merges added up (unpacks may run side by side, and
#              both beside the transfers)
#   tail:      from the end of the last transfer to the closing steps (what the transfers did
#              not hide)
#   closing:   launchers, menu entries, the post-install script; exit: from the closing text to
#              the end of the process
{
  split($2, p, ":"); what = p[1]; name = p[2]
  t = $1
  if (what == "download") { if (first == "") first = t; began[name] = t }
  else if (what == "downloaded") { transfers += t - began[name]; last = t }
  else if (what == "unpack") unpack_began[name] = t
  else if (what == "unpacked") unpacks += t - unpack_began[name]
  else if (what == "merge") merge_began[name] = t
  else if (what == "merged") merges += t - merge_began[name]
  else if (what == "closing") closing = t
  else if (what == "end") ended = t
}
END {
  printf "breakdown: startup=%.2f transfers=%.2f link_idle=%.2f unpack=%.2f merge=%.2f tail=%.2f closing=%.2f exit=%.2f\n",
    (first - start) / 1000, transfers / 1000, (last - first - transfers) / 1000, unpacks / 1000, merges / 1000,
    (closing - last) / 1000, (ended - closing) / 1000, (stop - ended) / 1000
}
