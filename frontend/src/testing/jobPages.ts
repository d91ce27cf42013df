// The three job pages as one table, for the cases of the form they share.
import type { VueWrapper } from '@vue/test-utils'
import type { Component } from 'vue'
import EncodePage from '../views/EncodePage.vue'
import RemuxPage from '../views/RemuxPage.vue'
import BurnPage from '../views/BurnPage.vue'
import { byId, value } from './page'

export interface JobPageCase {
  name: string
  page: Component
  /** The page's heading, the line under it and the input box's placeholder. */
  heading: [string, string, string]
  /** Texts of the page's own cards, and texts it does not show before an input is chosen. */
  texts: string[]
  absent: string[]
  /** Output proposed for /v/<base>.mp4 under the rule "{name}_{codec}". */
  output: (base: string) => string
  /** What the page needs besides an input to be ready. */
  fill?: (w: VueWrapper) => Promise<void>
  /** Changes one of the page's own fields, which `own` reads back. */
  touch: (w: VueWrapper) => Promise<void>
  own: (w: VueWrapper) => string
  /** What the save dialog proposes. */
  dialogName: string
}

export const JOB_PAGES: JobPageCase[] = [
  {
    name: 'encode',
    page: EncodePage,
    heading: [
      '视频转码',
      '重新编码视频和音频流，可调整编码器、质量、分辨率等参数',
      '选择要转码的视频文件...',
    ],
    texts: [
      '编码硬件与编码器',
      '硬件加速',
      '视频编码器',
      '音频编码器',
      'Preset',
      '编码参数',
      '码率控制',
      'CRF / CQ (越小质量越高)',
      '高质量',
      '低质量',
      '音频码率',
      '宽度 (0=保持原始)',
      '高度 (0=保持原始)',
      '帧率 (0=保持原始)',
      '输出格式',
      '请先选择输入和输出文件',
    ],
    absent: [],
    output: (b) => `/v/${b}_H264.mp4`,
    touch: (w) => byId(w, 'width').setValue('1280'),
    own: (w) => value(w, 'width'),
    dialogName: 'output.mp4',
  },
  {
    name: 'remux',
    page: RemuxPage,
    heading: ['容器封装', '更换容器格式，不重新编码。速度最快，画质无损', '选择要封装的视频文件...'],
    texts: [
      '硬件加速',
      '硬件解码（加速输入读取）',
      '输出格式',
      '支持字幕 / 多音轨',
      '通用（字幕支持有限）',
      'MKV',
      '.mkv',
      '.ts',
      '.mov',
      '附加轨道',
      '+ 音轨',
      'MP4 容器不支持外挂字幕轨道',
      '可选：添加外部字幕或音频轨道一并封装',
    ],
    absent: ['轨道选择', '请先选择输入和输出文件'],
    output: (b) => `/v/${b}_copy.mp4`,
    touch: (w) => byId(w, 'container-mkv').trigger('click'),
    own: (w) => w.get('.container-btn.chosen').text(),
    dialogName: 'output.mp4',
  },
  {
    name: 'burn',
    page: BurnPage,
    heading: ['内嵌字幕', '将字幕嵌入视频画面，输出视频将永久包含字幕', '选择视频文件...'],
    texts: [
      '字幕轨道',
      '+ 添加字幕',
      '点击"+ 添加字幕"选择内嵌字幕轨道或外部字幕文件',
      '编码硬件与编码器',
      '编码参数',
      '质量 / CRF (越小质量越高)',
      'Preset',
    ],
    absent: ['高质量', '请先选择输入和输出文件'],
    output: (b) => `/v/${b}_burn.mp4`,
    fill: (w) => byId(w, 'add-row').trigger('click'),
    touch: (w) => byId(w, 'crf-slider').setValue('20'),
    own: (w) => byId(w, 'crf-value').text(),
    dialogName: 'output_burned.mp4',
  },
]
