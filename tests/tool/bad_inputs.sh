#!/usr/bin/env bash
# One bad input given to semhost, natively or under wine: the exit status and
# the whole output (stdout and stderr together) must be exactly the expected
# ones, line endings included.
#   bad_inputs.sh CASE LIB SEMHOST...
# CASE names a row below; LIB is a module library of this build (cut, or run
# by the scripts); SEMHOST is the command that runs semhost (with wine-run.sh
# under wine). The fixtures are made in a fresh directory.
set -uo pipefail
case_name=$1 lib=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ext=${lib##*.}

# A 32-bit x86 ELF header (52 bytes) of type $1 with one program header (32
# bytes at offset 52) of type $2 whose contents, "/lib/ld-linux.so.2", follow.
elf32() {
  local type=$1 ptype=$2
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf "\\x0${type}\\x00\\x03\\x00\\x01\\x00\\x00\\x00"    # type, machine 386, version
  printf '\x00\x00\x00\x00\x34\x00\x00\x00\x00\x00\x00\x00'  # entry, phoff 52, shoff 0
  printf '\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x28\x00\x00\x00\x00\x00'
  printf "\\x0${ptype}\\x00\\x00\\x00\\x54\\x00\\x00\\x00"   # PT_*, offset 84
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x13\x00\x00\x00\x13\x00\x00\x00'
  printf '\x04\x00\x00\x00\x01\x00\x00\x00'
  printf '/lib/ld-linux.so.2\x00'
}

# A PE32 header for i386 with characteristics $1 (two bytes) and no sections:
# it passes every check of the header and is no library a loader takes.
pe32() {
  printf 'MZ'
  head -c 58 /dev/zero
  printf '\x40\x00\x00\x00'                    # e_lfanew 0x40
  printf 'PE\x00\x00\x4c\x01\x00\x00'           # i386, 0 sections
  head -c 12 /dev/zero
  printf "\\xe0\\x00$1"                         # optional header 224 bytes
  printf '\x0b\x01'
  head -c 222 /dev/zero
}

# Writes the bytes given as printf escapes ($3) into file $1 at offset $2.
poke() {
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# The offset of the PE optional header of file $1.
pe_optional() {
  echo $(($(od -An -tu4 -j60 -N4 "$1") + 24))
}

# The unsigned little-endian field of $3 bytes at offset $2 of file $1.
field() {
  echo $(($(od -An -tu"$3" -j"$2" -N"$3" "$1")))
}

# The file offset of RVA $2 in PE file $1, through its section table.
rva_offset() {
  local file=$1 rva=$2 pe sections table i h va size raw
  pe=$(field "$file" 60 4)
  sections=$(field "$file" $((pe + 6)) 2)
  table=$((pe + 24 + $(field "$file" $((pe + 20)) 2)))
  for ((i = 0; i < sections; ++i)); do
    h=$((table + 40 * i))
    va=$(field "$file" $((h + 12)) 4) size=$(field "$file" $((h + 16)) 4) raw=$(field "$file" $((h + 20)) 4)
    if ((rva >= va && rva < va + size)); then
      echo $((raw + rva - va))
      return
    fi
  done
  echo "bad_inputs.sh: RVA $rva is in no section of $file" >&2
  exit 2
}

scn="$dir/s.scn"
name=$(basename "$lib")
name=${name%.*}
args=()
case $case_name in
  library_cut_1k | library_cut_20k)
    size=$([[ $case_name == library_cut_1k ]] && echo 1024 || echo 20480)
    head -c "$size" "$lib" >"$dir/cut.$ext"
    args=(info "$dir/cut.$ext")
    status=2
    if [[ $ext == sem ]]; then
      what='section [0-9]+ \.[A-Za-z_]+ \([0-9]+ bytes at offset 0x[0-9a-f]+\)'
      format=PE
    else
      what='segment [0-9]+ \(PT_LOAD, [0-9]+ bytes at offset 0x[0-9a-f]+\)'
      format=ELF
    fi
    expect="semhost: $dir/cut.$ext: a truncated or malformed $format file: $what lies past the end of the file \\($size bytes\\)"
    ;;
  library_directory)
    args=(info "$dir")
    status=2
    expect="semhost: $dir: a directory, not a file"
    ;;
  library_pie)
    elf32 3 3 >"$dir/pie"
    args=(info "$dir/pie")
    status=2
    expect="semhost: $dir/pie: a program \\(a position-independent executable run by /lib/ld-linux\\.so\\.2\\), not a shared object"
    ;;
  library_elf_program)
    elf32 2 1 >"$dir/prog"
    args=(info "$dir/prog")
    status=2
    expect="semhost: $dir/prog: a program \\(an ELF executable\\), not a shared object"
    ;;
  library_pe_program)
    pe32 '\x02\x01' >"$dir/prog.exe"
    args=(info "$dir/prog.exe")
    status=2
    expect="semhost: $dir/prog.exe: a Windows program, not a DLL"
    ;;
  library_not_loadable)
    # Passes the header check; LoadLibrary refuses it (natively it is simply
    # a Windows DLL).
    pe32 '\x02\x21' >"$dir/empty.sem"
    args=(info "$dir/empty.sem")
    status=2
    if [[ $ext == sem ]]; then
      expect="semhost: $dir/empty\\.sem: cannot load the library: [A-Z][^()]* \\(Windows error [0-9]+\\)"
    else
      expect="semhost: $dir/empty\\.sem: a Windows DLL; load it with semhost\\.exe \\(under wine on Linux\\)"
    fi
    ;;
  library_fifo | library_device)
    # Refused at once, before it is opened: a FIFO would wait for a writer
    # (it was called hung after 10 s).
    if [[ $case_name == library_fifo ]]; then
      mkfifo "$dir/lib.$ext"
      path="$dir/lib.$ext"
      kind="a FIFO \\(named pipe\\)"
    else
      path=/dev/zero
      kind="a device"
    fi
    args=(info "$path")
    status=2
    expect="semhost: $path: $kind, not a file"
    ;;
  library_bad_export_directory | library_bad_import_directory)
    # A directory entry whose address lies outside the image: the header
    # check refuses it (the loader faulted on it, called the module's crash).
    # Under wine the shipped library patched; natively a PE fixture.
    if [[ $ext == sem ]]; then
      cp "$lib" "$dir/bad.sem"
    else
      pe32 '\x02\x21' >"$dir/bad.sem"
      poke "$dir/bad.sem" $(($(pe_optional "$dir/bad.sem") + 92)) '\x10'
    fi
    optional=$(pe_optional "$dir/bad.sem")
    which=export
    at=$((optional + 96))
    if [[ $case_name == library_bad_import_directory ]]; then
      which=import
      at=$((optional + 104))
    fi
    poke "$dir/bad.sem" "$at" '\x00\x00\xff\x7f\x28\x00\x00\x00'
    args=(info "$dir/bad.sem")
    status=2
    expect="semhost: $dir/bad\\.sem: a truncated or malformed PE file: the $which directory \\(RVA 0x7fff0000, 40 bytes\\) lies outside the image or the file"
    ;;
  library_bad_export_names)
    # The shipped library with its export name table pointed at garbage
    # (under wine: GetProcAddress would read names there and fault).
    cp "$lib" "$dir/bad.sem"
    optional=$(pe_optional "$dir/bad.sem")
    export_dir=$(rva_offset "$dir/bad.sem" "$(field "$dir/bad.sem" $((optional + 96)) 4)")
    poke "$dir/bad.sem" $((export_dir + 32)) '\x00\x00\xad\xde'
    args=(info "$dir/bad.sem")
    status=2
    expect="semhost: $dir/bad\\.sem: a truncated or malformed PE file: the export name table \\(RVA 0xdead0000, [0-9]+ bytes\\) lies outside the image or the file"
    ;;
  library_missing_import)
    # A library whose import is nowhere: the missing one is named.
    args=(info "$dir/needs.$ext")
    status=2
    if [[ $ext == sem ]]; then
      perl -0777 -pe 's/USER32\.dll/NOSUCH.dll/' "$lib" >"$dir/needs.sem"
      expect="semhost: $dir/needs\\.sem: cannot load the library: [A-Z][^;]* \\(Windows error 126\\); it imports NOSUCH\\.dll, which is not found \\(not loaded, nor beside semhost\\.exe, in the system folders, the current folder or PATH\\)"
    else
      perl -0777 -pe 's/libm\.so\.6/libq.so.6/' "$lib" >"$dir/needs.so"
      expect="semhost: $dir/needs\\.so: cannot load the library: libq\\.so\\.6: cannot open shared object file: No such file or directory"
    fi
    ;;
  scenario_fifo)
    mkfifo "$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="$scn: a FIFO \\(named pipe\\), not a scenario script; not read"
    ;;
  scenario_too_large)
    # 50 MB of statements (some 4 million): refused from its size, the tool's
    # limit (status 5), before a byte is read (it was an uncaught bad_alloc).
    { printf 'module %s\nstart a\n' "$name"; yes 'advance 1' | head -c 52428800; } >"$scn"
    args=(run "$lib" "$scn")
    status=5
    expect="$scn: $(wc -c <"$scn") bytes, larger than the 8 MB a scenario script may have \\(a limit of this tool\\); not read"
    ;;
  report_fifo | host_profile_device)
    # A report that is no file is refused before it is opened (a FIFO
    # blocked the tool for ever, /dev/zero was read until memory ran out).
    if [[ $case_name == report_fifo ]]; then
      mkfifo "$dir/p.json"
      args=(probe-report "$dir/p.json")
      expect="semhost: $dir/p\\.json: a FIFO \\(named pipe\\), not a se_probe report; not read"
    else
      printf 'module %s\nstart a\nexpect idle off\n' "$name" >"$scn"
      args=(run "$lib" "$scn" --host-profile /dev/zero)
      expect="semhost: /dev/zero: a device, not a se_probe report; not read"
    fi
    status=2
    ;;
  scenario_nbsp)
    printf 'module %s\nstart\xc2\xa0a\n' "$name" >"$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="$scn:2: a no-break space \\(U\\+00A0\\) at column 6; words are separated by plain spaces or tabs"
    ;;
  scenario_bom)
    printf '\xef\xbb\xbfmodule %s\nfrobnicate\n' "$name" >"$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="$scn:2: unknown statement \`frobnicate\`"
    ;;
  scenario_control_bytes)
    printf 'module %s\n\x01\x02\x1b[31m\x7f 1\n' "$name" >"$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="$scn:2: unknown statement \`\\\\x01\\\\x02\\\\x1b\\[31m\\\\x7f\`"
    ;;
  scenario_nul_in_pin_name)
    printf 'module %s\nstart a\nset "Mo\x00de" 1\n' "$name" >"$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="$scn:3: a NUL byte \\(column 8\\); a scenario script is UTF-8 text"
    ;;
  scenario_cr_line_endings)
    # Old Mac line ends: the comment ends at its line, the rest is read.
    printf 'module %s\r# a comment\rstart a\rfrobnicate\r' "$name" >"$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="$scn:4: unknown statement \`frobnicate\`"
    ;;
  scenario_mixed_line_endings)
    # LF, CRLF and CR in one script: every expectation runs, on its line.
    printf 'module %s\r\n# a comment\nstart a\rexpect 2 == 7\r\nexpect 2 == 8' "$name" >"$scn"
    args=(run "$lib" "$scn")
    status=1
    pin="pin 2 \"Increment\" \\(in\\) is 0\\.1[0-9]*"
    expect="$scn:4: expect 2 == 7: $pin"$'\n'"$scn:5: expect 2 == 8: $pin"$'\n'"2 failed"
    ;;
  scenario_utf16_bom | scenario_utf16_no_bom)
    # "module NAME" as UTF-16: little-endian with its mark, big-endian without.
    if [[ $case_name == scenario_utf16_bom ]]; then
      { printf '\xff\xfe'; printf 'module %s\n' "$name" | sed 's/./&\x00/g'; } >"$scn"
    else
      printf 'module %s\n' "$name" | sed 's/./\x00&/g' >"$scn"
    fi
    args=(run "$lib" "$scn")
    status=2
    expect="$scn:1: UTF-16 text; save the script as UTF-8"
    ;;
  run_no_expectation | run_no_expectation_allowed)
    printf 'module %s\nstart a\nset "Mouse Down" 1\n' "$name" >"$scn"
    args=(run "$lib" "$scn")
    if [[ $case_name == run_no_expectation ]]; then
      status=1
      expect="semhost: $scn: no expectation ran \\(the script has no \`expect\` statement\\); --allow-empty takes the run as passed"
    else
      args+=(--allow-empty)
      status=0
      expect="0 failed"
    fi
    ;;
  run_output_is_scenario | run_output_is_library | run_outputs_same_file)
    # Refused before the run: the inputs are kept whole, no output is made.
    printf 'module %s\nstart a\nexpect idle off\n' "$name" >"$scn"
    cp "$scn" "$dir/scn.kept"
    kept=("$scn" "$dir/scn.kept")
    status=2
    if [[ $case_name == run_output_is_scenario ]]; then
      args=(run "$lib" "$scn" --csv "$dir/./s.scn")
      expect="semhost: --csv $dir/\\./s\\.scn is the scenario $scn: writing it would overwrite an input"
    elif [[ $case_name == run_output_is_library ]]; then
      cp "$lib" "$dir/lib.$ext"
      cp "$lib" "$dir/lib.kept"
      kept=("$dir/lib.$ext" "$dir/lib.kept")
      args=(run "$dir/lib.$ext" "$scn" --wav "$dir/lib.$ext")
      expect="semhost: --wav $dir/lib\\.$ext is the library $dir/lib\\.$ext: writing it would overwrite an input"
    else
      args=(run "$lib" "$scn" --csv "$dir/out" --svg "$dir/new/../out")
      expect="semhost: --csv $dir/out and --svg $dir/new/\\.\\./out are the same file: one would overwrite the other"
      absent="$dir/out"
    fi
    ;;
  run_empty_output | validate_empty_json)
    printf 'module %s\nstart a\nexpect idle off\n' "$name" >"$scn"
    status=2
    if [[ $case_name == run_empty_output ]]; then
      args=(run "$lib" "$scn" --svg "")
      option=--svg
    else
      args=(validate "$lib" --json "")
      option=--json
    fi
    expect="$option: an empty path: name a file, or leave the option out"$'\n'"Run with --help for more information\\."
    ;;
  validate_json_is_library)
    args=(validate "$lib" --only exports --json "$lib")
    status=2
    expect="semhost validate: --json $lib is the library $lib: writing it would overwrite an input"
    ;;
  validate_json_disk_full | run_csv_disk_full)
    # Each write and close checked: a full disk loses no output unsaid.
    status=2
    if [[ $case_name == validate_json_disk_full ]]; then
      args=(validate "$lib" --only exports --json /dev/full)
      expect="PASS exports"$'\n'"1 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run"$'\n'"semhost: /dev/full: cannot write the JSON report: No space left on device"
    else
      printf 'module %s\nstart a\nexpect idle off\n' "$name" >"$scn"
      args=(run "$lib" "$scn" --csv /dev/full)
      expect="semhost: /dev/full: cannot write: No space left on device"
    fi
    ;;
  run_stdout_disk_full | validate_stdout_disk_full)
    # What the command prints is output too: stdout on a full disk.
    printf 'module %s\nstart a\nexpect idle off\n' "$name" >"$scn"
    stdout_full=1
    status=2
    if [[ $case_name == run_stdout_disk_full ]]; then
      args=(run "$lib" "$scn")
    else
      args=(validate "$lib" --only exports)
    fi
    expect="semhost: stdout: cannot write the output"
    ;;
  validate_no_check_ran | validate_no_check_ran_allowed)
    args=(validate "$lib" --skip '*')
    summary="0 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run"
    if [[ $case_name == validate_no_check_ran ]]; then
      status=1
      expect="$summary"$'\n'"semhost: $lib: nothing validated: no check ran \\(--allow-empty takes that as passed\\)"
    else
      args+=(--allow-empty)
      status=0
      expect="$summary"
    fi
    ;;
  validate_patterns_before_lib)
    # One pattern (or a comma list) to each --only: LIB may follow them.
    args=(validate --only 'export?' --only properties.index0,properties.other_index "$lib")
    status=0
    expect="PASS exports"$'\n'"PASS properties\\.index0"$'\n'"PASS properties\\.other_index"$'\n'"3 passed, 0 failed, 0 crashed, 0 hung, 0 skipped, 0 not run"
    ;;
  validate_list_only)
    args=(validate --list --only 'env.*' --skip env.threads)
    status=0
    expect="(env\\.[a-z_]+  [^[:cntrl:]]+"$'\n'")+env\\.[a-z_]+  [^[:cntrl:]]+"
    ;;
  scenario_long_pin_name)
    { printf 'module %s\nstart a\nset "' "$name"; head -c 1000000 /dev/zero | tr '\0' x; printf '" 1\n'; } >"$scn"
    args=(run "$lib" "$scn")
    status=2
    x80=$(printf 'x%.0s' {1..80})
    expect="$scn:3: no pin named \"$x80\\.\\.\\. \\(1000000 bytes\\)\" \\(pins: .*\\)"
    ;;
  scenario_float_beyond_range)
    printf 'module %s\nstart a\nset 2 1e400\nset 2 -inf\n' "$name" >"$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="$scn:3: \`1e400\` is beyond the float range \\(at most 3\\.40282347e\\+38\\); write inf or -inf for infinity"
    ;;
  scenario_binary_garbage)
    # 4 KB of bytes from a seeded generator: one line per line of garbage,
    # each FILE:LINE and escaped text only, no byte of it raw.
    LC_ALL=C awk 'BEGIN { srand(7); for (i = 0; i < 4096; ++i) printf "%c", int(rand() * 256) }' >"$scn"
    args=(run "$lib" "$scn")
    status=2
    expect="($scn:[0-9]+: [^[:cntrl:]]+"$'\n'")+$scn:[0-9]+: empty scenario: no \`module NAME\` line"
    ;;
  scenario_directory)
    args=(run "$lib" "$dir")
    status=2
    expect="$dir: a directory, not a scenario script"
    ;;
  library_non_ascii_path | library_missing_non_ascii_name | scenario_non_ascii_path)
    # Names outside ASCII and outside any single-byte code page, given in a
    # locale without UTF-8 (wine-run.sh and semhost-wine switch wine to UTF-8;
    # semhost.exe's manifest makes UTF-8 its code page).
    force_locale=C
    mkdir "$dir/модуль-日本"
    copy="$dir/модуль-日本/ротафлюкс.$ext"
    cp "$lib" "$copy"
    if [[ $case_name == library_non_ascii_path ]]; then
      args=(info "$copy")
      status=0
      expect="library +$copy"$'\n'"name +$name"$'\n'".*"
    elif [[ $case_name == library_missing_non_ascii_name ]]; then
      args=(info "$dir/модуль-日本/нет.$ext")
      status=2
      expect="semhost: $dir/модуль-日本/нет\\.$ext: cannot open: No such file or directory"
    else
      scn="$dir/модуль-日本/сценарий.scn"
      printf 'module %s\nstart a\nfrobnicate\n' "$name" >"$scn"
      args=(run "$copy" "$scn")
      status=2
      expect="$scn:3: unknown statement \`frobnicate\`"
    fi
    ;;
  *)
    echo "bad_inputs.sh: no case $case_name" >&2
    exit 2
    ;;
esac

if [[ -n ${stdout_full:-} ]]; then
  output=$("$@" "${args[@]}" 2>&1 >/dev/full)
elif [[ -n ${force_locale:-} ]]; then
  output=$(LC_ALL=$force_locale LANG=$force_locale "$@" "${args[@]}" 2>&1)
else
  output=$("$@" "${args[@]}" 2>&1)
fi
actual=$?
problems=0
if [[ $actual != "$status" ]]; then
  echo "exit status $actual, expected $status"
  problems=1
fi
# $(...) drops the final newline; one line, ending in "\n" alone, was written.
if [[ $output == *$'\r'* ]]; then
  echo "a carriage return in the output"
  problems=1
fi
if ! [[ $output =~ ^${expect}$ ]]; then
  echo "output does not match ^${expect}\$"
  problems=1
fi
# An input the command refused to overwrite is whole; an output it refused
# to write was not made.
if [[ -n ${kept:-} ]] && ! cmp -s "${kept[0]}" "${kept[1]}"; then
  echo "${kept[0]} was changed"
  problems=1
fi
if [[ -n ${absent:-} && -e $absent ]]; then
  echo "$absent was written"
  problems=1
fi
if [[ $case_name == validate_list_only && $output == *env.threads* ]]; then
  echo "--skip env.threads is listed"
  problems=1
fi
if ((problems)); then
  echo "--- output of: $* ${args[*]}"
  printf '%s\n' "$output" | cut -c1-400 | head -20
  exit 1
fi
exit 0
