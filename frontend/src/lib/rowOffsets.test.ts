import { describe, expect, it } from 'vitest'
import { RowOffsets } from './rowOffsets'

// A plain array as the model: every offset and lookup must agree with summing the heights.
function check(rows: RowOffsets, heights: number[]) {
  let start = 0
  expect(rows.length).toBe(heights.length)
  for (let i = 0; i < heights.length; i++) {
    expect(rows.start(i)).toBeCloseTo(start, 6)
    expect(rows.height(i)).toBe(heights[i])
    expect(rows.indexAt(start)).toBe(i)
    expect(rows.indexAt(start + heights[i] - 0.5)).toBe(i)
    start += heights[i]
  }
  expect(rows.total).toBeCloseTo(start, 6)
}

describe('RowOffsets', () => {
  it('agrees with summed heights while rows grow in steps and get measured', () => {
    const rows = new RowOffsets(22)
    const model: number[] = []
    let seed = 7
    const rand = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n
    // steps across the 256-row first capacity and several doublings
    for (const grow of [1, 0, 3, 250, 2, 1000, 37]) {
      rows.resize(model.length + grow)
      for (let i = 0; i < grow; i++) model.push(22)
      for (let k = 0; k < 40 && model.length > 0; k++) {
        const i = rand(model.length)
        const h = 22 * (1 + rand(4)) + rand(3) / 2
        expect(rows.set(i, h)).toBeCloseTo(h - model[i], 6)
        model[i] = h
      }
      check(rows, model)
    }
  })

  it.each([
    ['an empty list', 0, -5, -1],
    ['a position before the start', 3, -5, 0],
    ['a position past the end', 3, 1e9, 2],
    ['the exact top of the second row', 3, 22, 1],
  ])('finds the row for %s', (_name, count, y, want) => {
    const rows = new RowOffsets(22)
    rows.resize(count)
    expect(rows.indexAt(y)).toBe(want)
  })

  it('starts over when the list becomes shorter, and ignores bad heights and indexes', () => {
    const rows = new RowOffsets(20)
    rows.resize(10)
    rows.set(2, 100)
    rows.resize(4)
    expect(rows.total).toBe(80)
    expect(rows.set(9, 5)).toBe(0)
    expect(rows.set(-1, 5)).toBe(0)
    expect(rows.set(1, Number.NaN)).toBe(0)
    expect(rows.total).toBe(80)
  })
})
