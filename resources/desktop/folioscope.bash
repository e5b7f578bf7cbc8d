# bash completion for folioscope: files and the desktop start's options; after --batch the
# verbs, then the options of the conversion verbs and the files each takes.
_folioscope() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i verb=""
  local conversions="pdf eps ps tiff png pnm pict text dsc rewrite merge"
  local scripting="odoc conv epsf etif epic pdfp cdoc dscs exec quit oapp pdoc done raw"
  local options="-o --output -O --output-dir -r --resolution --pages --gs-options -n
    --no-clobber -q --quiet -j --jobs --help --version"
  # --pages=2-3: bash splits it at the "=".
  [[ $prev == = ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
  if [[ ${COMP_WORDS[1]} != --batch || COMP_CWORD == 1 ]]; then
    if [[ $cur == -* ]]; then
      local first=""
      ((COMP_CWORD == 1)) && first=--batch
      COMPREPLY=($(compgen -W "$first --echo-console --help --version" -- "$cur"))
    else
      compopt -o filenames
      COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return
  fi
  case $prev in
    -o | --output) compopt -o filenames; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -O | --output-dir) compopt -o filenames; COMPREPLY=($(compgen -d -- "$cur")); return ;;
    -r | --resolution | --pages | --gs-options | -j | --jobs | --timeout)
      COMPREPLY=()
      return
      ;;
  esac
  for ((i = 2; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -o | --output | -O | --output-dir | -r | --resolution | --pages | --gs-options | -j | \
        --jobs | --timeout | =) ((i++)) ;;
      -*) ;;
      *) verb=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ -z $verb ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$options --timeout --wait" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$conversions $scripting" -- "$cur"))
    fi
    return
  fi
  if [[ " $conversions " == *" $verb "* && $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $verb in
    quit | oapp | pdoc | done | raw) COMPREPLY=(); return ;;
    exec) ((COMP_CWORD - i == 1)) && { COMPREPLY=(); return; }
          compopt -o filenames; COMPREPLY=($(compgen -d -- "$cur")); return ;;
  esac
  compopt -o filenames
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _folioscope folioscope
