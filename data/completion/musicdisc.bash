# bash completion for musicdisc: the options that fit the command line so far, and where a disc
# is expected, folders and zip archives.
#
# Each form of the command line is a mode, started by its option (none: play). A new form needs
# its options in _musicdisc_options and its paths in _musicdisc_paths.

# The options offered in MODE, given the words typed so far (in $words).
_musicdisc_options() {
    local mode=$1
    case $mode in
        play) echo "--check --pack --new --add --export --help --version" ;;
        check)
            if _musicdisc_typed --json; then
                _musicdisc_typed --geometry || echo "--geometry"
            else
                echo "--json"
            fi
            ;;
        pack) _musicdisc_typed --force || echo "--force" ;;
        new | add)
            _musicdisc_typed --title || echo "--title"
            _musicdisc_typed --artist || echo "--artist"
            ;;
    esac
}

# Completes the path at POSITION (0 for the first path) in MODE.
_musicdisc_paths() {
    local mode=$1 position=$2
    case $mode,$position in
        play,0 | check,0) _filedir zip ;;  # a disc: a zip archive or a folder
        pack,0) _filedir -d ;;             # the folder to pack
        pack,1) _filedir zip ;;            # the archive to write
        new,0) _filedir -d ;;              # the folder to make the disc in
        new,*) _filedir ;;                 # the tracks, of any kind the player plays
        add,0) _filedir -d ;;              # the disc folder that --new made
        add,*) _filedir ;;                 # the tracks to add
        export,0) _filedir -d ;;           # the folder to write the tracks into
        export,1) _filedir zip ;;          # the disc
    esac
}

# Whether OPTION is among the words before the one being completed.
_musicdisc_typed() {
    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == "$1" ]] && return 0
    done
    return 1
}

_musicdisc() {
    local cur prev words cword
    _init_completion || return

    local mode=play position=0 options_ended="" i word
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -n $options_ended || $word != -?* ]]; then
            position=$((position + 1))
            continue
        fi
        case $word in
            --) options_ended=1 ;;
            --check) mode=check ;;
            --pack) mode=pack ;;
            --new) mode=new ;;
            --add) mode=add ;;
            --export) mode=export ;;
            --title | --artist) [[ $mode == new || $mode == add ]] && i=$((i + 1)) ;;  # its text is no path
            --help | -h | --version) return ;;  # nothing follows these
        esac
    done
    # The text of --title or --artist: nothing to offer.
    [[ ($mode == new || $mode == add) && -z $options_ended &&
        ($prev == --title || $prev == --artist) ]] && return

    if [[ -z $options_ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_musicdisc_options "$mode")" -- "$cur")
        return
    fi
    _musicdisc_paths "$mode" "$position"
}
complete -F _musicdisc musicdisc
