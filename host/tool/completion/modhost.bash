# bash completion for modhost: its commands, each command's options,
# deliverable names for PLUGIN (from modhost list), files elsewhere.
_modhost() {
    local cur prev command
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    command="${COMP_WORDS[1]}"
    local commands="list info render apply response sweep validate"
    local common="--plugins -q --quiet -v --verbose --help"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    case "$prev" in
        --plugins) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "float pcm16 pcm24 pcm32" -- "$cur")); return ;;
        --exact) COMPREPLY=($(compgen -W "cookbook" -- "$cur")); return ;;
        -o|--output|--plot|--json|--csv) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    local options
    case "$command" in
        list) options="--json" ;;
        info) options="--json --markdown" ;;
        render) options="-o --output --format --no-dither --seconds --rate --block --plot --shared-scale --json --strict" ;;
        apply) options="-o --output --format --no-dither --plot --shared-scale --json --strict --set" ;;
        response) options="--from --to -o --output --csv --set --each --exact --rate --block --seconds --amplitude --low --high --points --title" ;;
        sweep) options="--pin --from --to --points --set --each -o --output --csv --title" ;;
        validate) options="--level --seed --json --timeout --test --list --trace --list-checks" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
        return
    fi
    case "$command" in
        info|apply|response|sweep|validate)
            local names
            names=$(modhost list -q 2>/dev/null | awk '{print $1}')
            COMPREPLY=($(compgen -W "$names" -- "$cur") $(compgen -f -- "$cur"))
            ;;
        *) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}
complete -o filenames -F _modhost modhost
