# The input trees of the benchmark scripts, made the same way by each: source this file.

# make_mixed DIR: 50 files, text-like, binary-like, random and nearly empty, 3 folder levels.
# Sets MIXED_BYTES to their total size.
make_mixed() {
  local in=$1 size f i
  mkdir -p "$in/text" "$in/bin/deep" "$in/rand"
  set +o pipefail # the generators stop on a closed pipe
  MIXED_BYTES=0
  for i in $(seq 1 50); do
    case $((i % 5)) in
      0) size=$((1024 + i * 64)); f=$in/text/small$i.txt ;;
      1) size=$((200 * 1024 + i * 4096)); f=$in/text/log$i.txt ;;
      2) size=$((400 * 1024 + i * 8192)); f=$in/bin/deep/data$i.bin ;;
      3) size=$((300 * 1024 + i * 2048)); f=$in/rand/noise$i.dat ;;
      4) size=$((350 * 1024 + i * 4096)); f=$in/bin/table$i.bin ;;
    esac
    case $((i % 5)) in
      0|1) seq "$i" 7 $((size * 2)) | head -c "$size" > "$f" ;;
      2|4) head -c $((size / 4)) /dev/urandom | od -An -tx2 -w32 | head -c "$size" > "$f" ;;
      3) head -c "$size" /dev/urandom > "$f" ;;
    esac
    MIXED_BYTES=$((MIXED_BYTES + size))
  done
  set -o pipefail
}

# make_tiny DIR COUNT: COUNT text-like files of 0-600 bytes spread over 10 folders, the same
# bytes on every run.
make_tiny() {
  perl -e '
    my ($dir, $count) = @ARGV;
    srand(12345);
    mkdir $dir;
    mkdir "$dir/d$_" for 0 .. 9;
    my @words = qw(alpha beta gamma delta update patch client file index table value);
    for my $i (0 .. $count - 1) {
      my $size = int(rand(601));
      my $text = "";
      $text .= $words[int(rand(@words))] . (rand() < 0.2 ? "\n" : " ") while length($text) < $size;
      open(my $f, ">", sprintf("%s/d%d/f%06d.txt", $dir, $i % 10, $i)) or die;
      print $f substr($text, 0, $size);
      close $f;
    }' "$1" "$2"
}
