# Sourced by the comparison scripts: the generator options and the GGUF type of each weight kind.
kind_options() {
  case $1 in
    bf16) echo "--dtype bf16" ;;
    q8) echo "--dtype bf16 --bits 8 --group-size 64" ;;
    q4) echo "--dtype bf16 --bits 4 --group-size 64" ;;
    *) echo "unknown kind $1 (bf16, q8, q4)" >&2; return 1 ;;
  esac
}
kind_gguf_type() { case $1 in bf16) echo bf16 ;; q8) echo q8_0 ;; q4) echo q4_0 ;; esac; }
