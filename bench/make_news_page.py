import sys, random
# A page of about `size` bytes: a title, then paragraphs of news lines; with
# `news` > 0, that fraction of paragraphs is new text holding the word Goal.
size = int(sys.argv[1]); news = float(sys.argv[2]); seed = int(sys.argv[3]); out = sys.argv[4]
rnd = random.Random(seed)
words = ["試合", "速報", "得点", "前半", "後半", "選手", "監督", "交代", "警告", "結果", "予選", "決勝"]
parts = ["<html><head><title>Cup news</title></head><body>\n"]
total = len(parts[0]); i = 0
newrnd = random.Random(seed + 1000)
while total < size:
    line = "<p>" + " ".join(rnd.choice(words) + str(rnd.randrange(100000)) for _ in range(8)) + "</p>\n"
    if news > 0 and newrnd.random() < news:
        extra = "<p>Goal " + " ".join(newrnd.choice(words) + str(newrnd.randrange(100000)) for _ in range(6)) + "</p>\n"
        parts.append(extra); total += len(extra.encode())
    parts.append(line); total += len(line.encode()); i += 1
parts.append("</body></html>\n")
open(out, "w").write("".join(parts))
