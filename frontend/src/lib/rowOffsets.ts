// Heights and offsets of a growing list of rows, kept in a binary indexed tree: adding a row,
// changing one height, and finding the row at a position each cost O(log n), so a long log costs
// no more per new line than a short one.

/** Row heights of one list; rows start at the estimate until measured. */
export class RowOffsets {
  // tree[i] (1-based) holds the sum of heights over (i - lowbit(i), i]; heights[i] the row's own.
  private tree = new Float64Array(256)
  private heights = new Float64Array(256)
  private n = 0

  constructor(readonly estimate: number) {}

  /** Number of rows. */
  get length(): number {
    return this.n
  }

  /** Height of all rows together. */
  get total(): number {
    return this.prefix(this.n)
  }

  /** Makes the list `count` rows long: new rows get the estimate; a shorter count starts over. */
  resize(count: number): void {
    if (count < this.n) this.n = 0
    if (count + 1 > this.tree.length) this.grow(count + 1)
    while (this.n < count) this.push(this.estimate)
  }

  /** Offset of the top of row `index` (0-based). */
  start(index: number): number {
    return this.prefix(Math.max(0, Math.min(index, this.n)))
  }

  /** Height of row `index`. */
  height(index: number): number {
    return index >= 0 && index < this.n ? this.heights[index + 1] : 0
  }

  /** Sets the measured height of row `index`; returns the change. */
  set(index: number, height: number): number {
    if (index < 0 || index >= this.n || !(height >= 0)) return 0
    const delta = height - this.heights[index + 1]
    if (delta === 0) return 0
    this.heights[index + 1] = height
    for (let i = index + 1; i <= this.n; i += i & -i) this.tree[i] += delta
    return delta
  }

  /** The row that covers offset `y` (the last row for offsets past the end); -1 when empty. */
  indexAt(y: number): number {
    if (this.n === 0) return -1
    let pos = 0
    let rest = y
    for (let step = 1 << Math.floor(Math.log2(this.n)); step > 0; step >>= 1) {
      const next = pos + step
      if (next <= this.n && this.tree[next] <= rest) {
        pos = next
        rest -= this.tree[next]
      }
    }
    return Math.min(pos, this.n - 1)
  }

  private prefix(count: number): number {
    let sum = 0
    for (let i = count; i > 0; i -= i & -i) sum += this.tree[i]
    return sum
  }

  private push(height: number): void {
    const i = ++this.n
    this.heights[i] = height
    const low = i & -i
    this.tree[i] = height + this.prefix(i - 1) - this.prefix(i - low)
  }

  private grow(min: number): void {
    let size = this.tree.length
    while (size < min) size *= 2
    const tree = new Float64Array(size)
    tree.set(this.tree.subarray(0, this.n + 1))
    const heights = new Float64Array(size)
    heights.set(this.heights.subarray(0, this.n + 1))
    this.tree = tree
    this.heights = heights
  }
}
