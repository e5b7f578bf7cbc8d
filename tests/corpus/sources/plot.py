# matplotlib: a line plot and a bar chart, saved as the file named on the command line.
import sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
fig, (a, b) = plt.subplots(1, 2, figsize=(6, 3))
a.plot([0, 1, 2, 3, 4], [0, 1, 4, 9, 16], marker="o")
a.set_title("squares")
b.bar(["a", "b", "c"], [3, 7, 5], color="tab:orange")
b.set_title("bars")
fig.tight_layout()
fig.savefig(sys.argv[1])
