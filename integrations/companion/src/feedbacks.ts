// Feedbacks, read from the last status the panel gave.
import type { CompanionFeedbackDefinitions } from '@companion-module/base'
import type { Module, Schema } from './main.js'
import { stateText, type PanelStatus } from './Status.js'

export const kWhite = 0xffffff
export const kBlack = 0x000000
export const kRed = 0xcc0000
export const kAmber = 0xcc7700
export const kGreen = 0x008800

export const STATES = ['NO PANEL', 'LOGIN', 'LINE DOWN', 'READY', 'MOVING'] as const

export function feedbackDefinitions(module: Module): CompanionFeedbackDefinitions<Schema['feedbacks']> {
	const flag = (name: string, test: (s: PanelStatus) => boolean) => ({
		type: 'boolean' as const,
		name,
		defaultStyle: { bgcolor: kRed, color: kWhite },
		options: [],
		callback: () => test(module.status),
	})
	return {
		connected: flag('Connected to the panel', (s) => s.connected),
		logged_in: flag('Panel logged in', (s) => s.loggedIn),
		link_up: flag("Camera's line up", (s) => s.linkUp),
		moving: flag('Camera moving', (s) => s.moving),
		camera_is: {
			type: 'boolean',
			name: 'Camera is N (the selected camera)',
			defaultStyle: { bgcolor: kGreen, color: kWhite },
			options: [{ type: 'number', id: 'camera', label: 'Camera', default: 1, min: 1, max: 255 }],
			callback: (feedback) => module.status.camera === Number(feedback.options.camera),
		},
		state_is: {
			type: 'boolean',
			name: 'State is (why nothing moves)',
			defaultStyle: { bgcolor: kRed, color: kWhite },
			options: [
				{
					type: 'dropdown',
					id: 'state',
					label: 'State',
					default: 'NO PANEL',
					choices: STATES.map((s) => ({ id: s, label: s })),
				},
			],
			callback: (feedback) => stateText(module.status) === feedback.options.state,
		},
	}
}
