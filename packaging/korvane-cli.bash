# bash completion for korvane-cli                                     -*- shell-script -*-

_korvane_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="new add sync plan list delete verify diff prune merge publish releases rollback"
    local codepages="windows-1250 windows-1251 windows-1252 windows-1253 windows-1254
        windows-1255 windows-1256 windows-1257 windows-1258 windows-874 utf-8"

    # The values of options that take one.
    case $prev in
        --level | -l)
            COMPREPLY=($(compgen -W "1 2 3 4 5" -- "$cur"))
            return
            ;;
        --jobs | -j)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur"))
            return
            ;;
        --codepage)
            COMPREPLY=($(compgen -W "$codepages" -- "$cur"))
            return
            ;;
        --shard)
            COMPREPLY=($(compgen -W "auto" -- "$cur"))
            return
            ;;
        --url-names | --dest-names)
            COMPREPLY=($(compgen -W "utf-8 code-page" -- "$cur"))
            return
            ;;
        --input | -i)
            _filedir -d
            return
            ;;
        --exclude-from)
            _filedir
            return
            ;;
        --exclude | -x | --keep | --grace | --ssh-command | --endpoint | --cache-control | --to | --timeout | --retries | --ca-file)
            return
            ;;
    esac

    # The command is the first word that is neither an option nor an option's value.
    local i command="" positionals=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --level | -l | --jobs | -j | --codepage | --shard | --url-names | --dest-names | --input | -i | \
                --exclude-from | --exclude | -x | --keep | --grace | --ssh-command | --endpoint | --cache-control | --to | --timeout | --retries | --ca-file)
                ((i++))
                ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    ((positionals++))
                fi
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--codepage --version --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options="--codepage --help"
    # Each command's long options, as its --help lists them (a test compares the two).
    local build="--jobs --level --exclude --exclude-from --quiet --json --verbose"
    local folders=1
    case $command in
        new) options+=" $build --force --wait --shard" folders=2 ;;
        add) options+=" $build --force --wait --shard" folders=2 ;;
        sync) options+=" $build --force --wait --dry-run" folders=2 ;;
        plan) options+=" --jobs --level --exclude --exclude-from --json --wait" folders=2 ;;
        list) options+=" --json --wait" ;;
        delete) options+=" --quiet --json --wait --force" ;;
        verify)
            options+=" --input --jobs --quiet --strict --json --wait --exclude --exclude-from"
            options+=" --verbose --timeout --retries --ca-file --url-names"
            ;;
        diff) options+=" --json --wait" folders=2 ;;
        prune) options+=" --dry-run --quiet --json --wait --force" ;;
        merge) options+=" --quiet --json --verbose --wait --force" ;;
        publish)
            options+=" --in-place --keep --grace --force --dry-run --jobs --ssh-command --quiet"
            options+=" --endpoint --cache-control --json --wait --dest-names" folders=2
            ;;
        releases) options+=" --ssh-command --json --wait" ;;
        rollback) options+=" --to --ssh-command --quiet --json --wait" ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif ((positionals < folders)); then
        # INPUT, PROJECT, OLD and NEW are folders; delete's NAMEs are entry names.
        _filedir -d
    fi
} &&
    complete -F _korvane_cli korvane-cli

# ex: filetype=sh
