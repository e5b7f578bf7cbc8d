# bash completion for folioscope-send: the requests, then what each takes.
_folioscope_send() {
  local cur=${COMP_WORDS[COMP_CWORD]} i verb="" before=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --timeout) ((i++)) ;;
      # --wait=SECONDS: bash splits it at the "=".
      =) ((i++)) ;;
      -*) ;;
      *) verb=${COMP_WORDS[i]}; before=$((COMP_CWORD - i - 1)); break ;;
    esac
  done
  if [[ ${COMP_WORDS[COMP_CWORD-1]} == --timeout || ${COMP_WORDS[COMP_CWORD-1]} == = ]]; then
    COMPREPLY=()
    return
  fi
  if [[ -z $verb ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--timeout --wait -n --no-clobber --help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "odoc conv epsf etif epic pdfp cdoc dscs exec quit oapp pdoc done raw" -- "$cur"))
    fi
    return
  fi
  case $verb in
    odoc | conv | epsf | etif | epic | pdfp | cdoc | dscs) ;;
    exec) ((before == 0)) && { COMPREPLY=(); return; }
          ((before == 1)) && { compopt -o filenames; COMPREPLY=($(compgen -d -- "$cur")); return; }
          COMPREPLY=(); return ;;
    *) COMPREPLY=(); return ;;
  esac
  compopt -o filenames
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _folioscope_send folioscope-send
