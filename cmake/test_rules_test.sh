#!/usr/bin/env bash
# Checks that every test which runs a program of this build follows the rules
# of cmake/TarvelHelpers.cmake, however it was added: the command runs
# under the guard (cmake/test_guard.cpp), on an X server of the project's
# own where it needs one (never xvfb-run, whose clean-up decided results),
# the program through cmake/test_launcher.sh, with
# the tests' environment and the launcher's exit code for a skip, and was
# linked with the check that it ends its threads before it exits. A program built with ThreadSanitizer was also
# linked with the options that make a report (in a forked child too) fail it.
#   cmake/test_rules_test.sh <build-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
list=$(mktemp)
tree=$(mktemp -d)
trap 'rm -rf "$list" "$tree"' EXIT
# ctest writes a new log into the tree it lists: a copy of the tree's test
# files is listed, so the log of the run this test is part of (where
# scripts/test reads which cases skipped) stays whole.
log="$build/Testing/Temporary/LastTest.log"
logBefore=$(stat -c %i "$log" 2>/dev/null || echo none)
(cd "$build" && find . -name CTestTestfile.cmake -exec cp --parents {} "$tree" \;)
ctest --test-dir "$tree" --show-only=json-v1 >"$list"
if [ "$(stat -c %i "$log" 2>/dev/null || echo none)" != "$logBefore" ]; then
  echo "FAIL listing the tests wrote over $log"
  exit 1
fi
# One line per test that runs a program of the build:
#   name <tab> program <tab> problems found from its command and properties
perl -MJSON::PP -e '
  my ($build, $file) = @ARGV;
  local $/; open(my $in, "<", $file) or die "$file: $!"; my $doc = decode_json(<$in>);
  for my $t (@{$doc->{tests}}) {
    my @command = @{$t->{command} // []};
    my ($program, $launched) = ("", 0);
    for my $arg (@command) {
      if ($arg =~ m{/cmake/test_launcher\.sh$}) { $launched = 1; next; }
      # A program of the build: an ELF file under the build folder, other
      # than the programs every test runs under.
      next if $arg =~ m{/(test_guard|with_x_server)$};
      next unless index($arg, "$build/") == 0 && -f $arg && -x $arg;
      open(my $f, "<:raw", $arg) or next; read($f, my $magic, 4); close $f;
      next unless $magic eq "\x7fELF";
      $program = $arg; last;
    }
    next unless $program;
    my (%env, $skip);
    for my $p (@{$t->{properties} // []}) {
      $skip = $p->{value} if $p->{name} eq "SKIP_RETURN_CODE";
      next unless $p->{name} =~ /^ENVIRONMENT(_MODIFICATION)?$/;
      $env{$_} = 1 for (ref $p->{value} ? @{$p->{value}} : ($p->{value}));
    }
    my @problems;
    push @problems, "not run through cmake/test_launcher.sh" unless $launched;
    push @problems, "not run under the guard (cmake/test_guard.cpp)" unless ($command[0] // "") =~ m{/test_guard$};
    push @problems, "run under xvfb-run, not cmake/with_x_server.cpp" if grep { m{(^|/)xvfb-run$} } @command;
    push @problems, "no LP_NUM_THREADS=0" unless $env{"LP_NUM_THREADS=0"};
    push @problems, "the shader cache not turned off"
      unless $env{"MESA_SHADER_CACHE_DISABLE=set:true"} || $env{"MESA_SHADER_CACHE_DISABLE=true"};
    push @problems, "no SKIP_RETURN_CODE 77: a skipped case would show passed" unless ($skip // "") eq "77";
    print join("\t", $t->{name}, $program, join("; ", @problems)), "\n";
  }' "$build" "$list" >"$list.tests"
trap 'rm -rf "$list" "$list.tests" "$tree"' EXIT

failures=0 count=0
declare -A checked
while IFS=$'\t' read -r name program problems; do
  count=$((count + 1))
  if [ -z "${checked[$program]+x}" ]; then
    checked[$program]=""
    grep -q -a -F 'threads still running at exit' "$program" ||
      checked[$program]="no check that one thread is left at exit"
    if grep -q -a -F '__tsan_init' "$program" &&
       ! grep -q -a -F 'halt_on_error=1:die_after_fork=0' "$program"; then
      checked[$program]="${checked[$program]:+${checked[$program]}; }no ThreadSanitizer options (cmake/tsan_options.cpp)"
    fi
  fi
  extra=${checked[$program]}
  [ -n "$extra" ] && problems="${problems:+$problems; }$extra"
  if [ -n "$problems" ]; then
    echo "FAIL $name ($program): $problems"
    failures=$((failures + 1))
  fi
done <"$list.tests"
if [ "$count" -eq 0 ]; then
  echo "FAIL no test runs a program of $build"
  exit 1
fi
echo "$count tests of ${#checked[@]} programs checked, $failures break the rules"
exit $((failures > 0))
