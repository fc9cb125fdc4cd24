// The panel's stored names, from its `cameras` answer, for the buttons made from them:
//   ok COM1.1:Gate:3=Front%20door,12=Dock COM2.7:Yard:200=Loading%20bay COM2.9::5=Pier
import { decode } from './Status.js'

export interface NamedPreset {
	number: number
	name: string
}

export interface NamedCamera {
	port: string
	/** The address list's entry, 1..255: what `camera N` chooses. */
	camera: number
	name: string
	presets: NamedPreset[]
}

/** The cameras of a `cameras` answer; an entry that does not read as one is skipped. */
export function parseCameras(answer: string): NamedCamera[] {
	if (answer !== 'ok' && !answer.startsWith('ok ')) return []
	const cameras: NamedCamera[] = []
	for (const entry of answer.split(' ').slice(1)) {
		const [where, name, presets, ...rest] = entry.split(':')
		const at = /^(.+)\.(\d{1,3})$/.exec(where ?? '')
		if (!at || name === undefined || presets === undefined || rest.length > 0) continue
		const camera = Number(at[2])
		if (camera < 1 || camera > 255) continue
		const named: NamedPreset[] = []
		for (const item of presets === '' ? [] : presets.split(',')) {
			const [number, presetName] = item.split('=')
			if (!/^\d{1,3}$/.test(number ?? '') || Number(number) > 255 || !presetName) continue
			named.push({ number: Number(number), name: decode(presetName) })
		}
		cameras.push({ port: at[1], camera, name: decode(name), presets: named })
	}
	return cameras
}
