# gnuplot: a function plot, written by the terminal named in $term to $out.
set terminal @TERM@
set output "@OUT@"
set title "sin(x) and cos(x)"
set grid
plot [-6:6] sin(x) title "sin", cos(x) title "cos"
